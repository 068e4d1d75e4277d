#include "automation/job_records.hpp"

#include <array>
#include <charconv>
#include <chrono>

#include "json/reader.hpp"
#include "json/record_io.hpp"
#include "json/writer.hpp"
#include "jvq_common/base/fs.hpp"

namespace automation {

using json::FieldSpec;
using json::Reader;
using json::Writer;

namespace {

constexpr std::array<std::string_view, 7> kStatusNames = {
    "queued", "running", "succeeded", "failed", "cancelled", "timed_out", "unknown"};

void read_status(Reader& r, JobStatus& s) {
  s = static_cast<JobStatus>(r.read_variant(kStatusNames));
}

template <class T, class F>
void read_optional(Reader& r, std::optional<T>& out, F&& read) {
  if (r.read_null())
    out.reset();
  else
    out = read();
}

void read_job_info(Reader& r, JobInfo& j) {
  // Optional fields may be left out of the object form; the array form has all twelve.
  static constexpr FieldSpec kFields[] = {
      {"id", false, false},           {"label", false, false},
      {"program", false, false},      {"cwd", false, false},
      {"execution_uid", true, false}, {"status", false, false},
      {"created_ms", false, false},   {"started_ms", true, false},
      {"ended_ms", true, false},      {"exit_code", true, false},
      {"error", true, false},         {"output_truncated", false, false}};
  json::read_struct(r, "JobInfo", kFields, [&](std::size_t i) {
    switch (i) {
      case 0:
        j.id = r.read_string("a string");
        break;
      case 1:
        j.label = r.read_string("a string");
        break;
      case 2:
        j.program = r.read_string("a string");
        break;
      case 3:
        j.cwd = r.read_string("path string");
        break;
      case 4:
        read_optional(r, j.execution_uid, [&] { return r.read_u32(); });
        break;
      case 5:
        read_status(r, j.status);
        break;
      case 6:
        j.created_ms = r.read_u64();
        break;
      case 7:
        read_optional(r, j.started_ms, [&] { return r.read_u64(); });
        break;
      case 8:
        read_optional(r, j.ended_ms, [&] { return r.read_u64(); });
        break;
      case 9:
        read_optional(r, j.exit_code, [&] { return r.read_i32(); });
        break;
      case 10:
        read_optional(r, j.error, [&] { return r.read_string("a string"); });
        break;
      case 11:
        j.output_truncated = r.read_bool();
        break;
    }
  });
}

void read_saved(Reader& r, Saved& s) {
  static constexpr FieldSpec kFields[] = {{"owner", false, false},
                                          {"request_key", false, false},
                                          {"fingerprint", false, false},
                                          {"info", false, false},
                                          {"restart_reruns", true, true}};
  json::read_struct(r, "Saved", kFields, [&](std::size_t i) {
    switch (i) {
      case 0:
        s.owner = r.read_string("a string");
        break;
      case 1:
        s.request_key = r.read_string("a string");
        break;
      case 2:
        s.fingerprint = r.read_string("a string");
        break;
      case 3:
        read_job_info(r, s.info = JobInfo{});
        break;
      case 4:
        s.restart_reruns = r.read_u32();
        break;
    }
  });
}

void read_event(Reader& r, Event& e) {
  static constexpr FieldSpec kFields[] = {
      {"seq", false, false}, {"stream", false, false}, {"text", false, false}};
  json::read_struct(r, "Event", kFields, [&](std::size_t i) {
    switch (i) {
      case 0:
        e.seq = r.read_u64();
        break;
      case 1:
        e.stream = r.read_string("a string");
        break;
      case 2:
        e.text = r.read_string("a string");
        break;
    }
  });
}

template <class T>
void write_optional_u(Writer& w, const std::optional<T>& v) {
  if (v)
    w.u64(*v);
  else
    w.null();
}

}  // namespace

std::string_view job_status_name(JobStatus status) {
  return kStatusNames.at(static_cast<std::size_t>(status));
}

bool is_record_file_name(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "json";
}

Result<std::string> saved_job_to_json(const Saved& s) {
  return json::write_record([&](Writer& w) {
    const JobInfo& j = s.info;
    w.begin_object();
    w.key("owner");
    w.string(s.owner);
    w.key("request_key");
    w.string(s.request_key);
    w.key("fingerprint");
    w.string(s.fingerprint);
    w.key("info");
    w.begin_object();
    w.key("id");
    w.string(j.id);
    w.key("label");
    w.string(j.label);
    w.key("program");
    w.string(j.program);
    w.key("cwd");
    w.path(j.cwd);
    w.key("execution_uid");
    write_optional_u(w, j.execution_uid);
    w.key("status");
    w.string(job_status_name(j.status));
    w.key("created_ms");
    w.u64(j.created_ms);
    w.key("started_ms");
    write_optional_u(w, j.started_ms);
    w.key("ended_ms");
    write_optional_u(w, j.ended_ms);
    w.key("exit_code");
    if (j.exit_code)
      w.i64(*j.exit_code);
    else
      w.null();
    w.key("error");
    if (j.error)
      w.string(*j.error);
    else
      w.null();
    w.key("output_truncated");
    w.boolean(j.output_truncated);
    w.end_object();
    if (s.restart_reruns != 0) {
      w.key("restart_reruns");
      w.u64(s.restart_reruns);
    }
    w.end_object();
  });
}

void append_event_json(std::string& out, const Event& e) {
  // Event texts are decoded output and stream names are fixed, so this cannot fail.
  char seq[24];
  auto end = std::to_chars(seq, seq + sizeof seq, e.seq).ptr;
  out += "{\"seq\":";
  out.append(seq, end);
  out += ",\"stream\":";
  json::append_escaped(out, e.stream);
  out += ",\"text\":";
  json::append_escaped(out, e.text);
  out.push_back('}');
}

std::string event_to_json(const Event& e) {
  std::string out;
  append_event_json(out, e);
  return out;
}

Result<void> write_job_record(const std::filesystem::path& dir, const Saved& saved) {
  auto text = saved_job_to_json(saved);
  if (!text) return std::unexpected(text.error());
  return jvq_common::fs::write_file_atomic(dir / (saved.info.id + ".json"), *text);
}

Result<Saved> parse_saved_job(std::string_view bytes) {
  return json::read_record<Saved>(bytes, Reader::Origin::Text, read_saved);
}

Result<JobInfo> parse_job_info(std::string_view bytes) {
  return json::read_record<JobInfo>(bytes, Reader::Origin::Text, read_job_info);
}

Result<JobStatus> parse_job_status(std::string_view bytes) {
  return json::read_record<JobStatus>(bytes, Reader::Origin::Text, read_status);
}

Result<Event> parse_event(std::string_view bytes) {
  return json::read_record<Event>(bytes, Reader::Origin::Text, read_event);
}

std::uint64_t unix_time_ms() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace automation
