#include "job_store/job_records.hpp"

#include <array>
#include <charconv>
#include <chrono>

#include "json/reader.hpp"
#include "json/record_io.hpp"
#include "json/writer.hpp"
#include "jvq_common/base/fs.hpp"

namespace job_store {

using json::Reader;
using json::Writer;

namespace {

constexpr std::array<std::string_view, 7> kStatusNames = {
    "queued", "running", "succeeded", "failed", "cancelled", "timed_out", "unknown"};

void read_status(Reader& r, JobStatus& s) {
  s = static_cast<JobStatus>(r.read_variant(kStatusNames));
}

void read_job_info(Reader& r, JobInfo& j) {
  using json::member;
  // Optional fields may be left out of the object form; the array form has all twelve.
  static constexpr json::Field<JobInfo> kFields[] = {
      member<&JobInfo::id>("id"),
      member<&JobInfo::label>("label"),
      member<&JobInfo::program>("program"),
      {{"cwd", false, false},
       [](Reader& in, JobInfo& job) { job.cwd = in.read_string("path string"); }},
      member<&JobInfo::execution_uid>("execution_uid", true),
      {{"status", false, false}, [](Reader& in, JobInfo& job) { read_status(in, job.status); }},
      member<&JobInfo::created_ms>("created_ms"),
      member<&JobInfo::started_ms>("started_ms", true),
      member<&JobInfo::ended_ms>("ended_ms", true),
      member<&JobInfo::exit_code>("exit_code", true),
      member<&JobInfo::error>("error", true),
      member<&JobInfo::output_truncated>("output_truncated")};
  json::read_fields(r, "JobInfo", kFields, j);
}

void read_saved(Reader& r, Saved& s) {
  using json::member;
  static constexpr json::Field<Saved> kFields[] = {
      member<&Saved::owner>("owner"),
      member<&Saved::request_key>("request_key"),
      member<&Saved::fingerprint>("fingerprint"),
      {{"info", false, false},
       [](Reader& in, Saved& saved) { read_job_info(in, saved.info = JobInfo{}); }},
      member<&Saved::restart_reruns>("restart_reruns", true, true)};
  json::read_fields(r, "Saved", kFields, s);
}

void read_event(Reader& r, Event& e) {
  using json::member;
  static constexpr json::Field<Event> kFields[] = {
      member<&Event::seq>("seq"), member<&Event::stream>("stream"), member<&Event::text>("text")};
  json::read_fields(r, "Event", kFields, e);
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

}  // namespace job_store
