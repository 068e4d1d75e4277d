#include "macos/displays.hpp"

#include <algorithm>

namespace macos {
namespace {

std::vector<float> identity(std::uint32_t n) {
  std::vector<float> t(n);
  for (std::uint32_t i = 0; i < n; ++i)
    t[i] = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 1.0f;
  return t;
}

void fill_identity(InMemoryDisplays::Display& d) {
  d.red = d.green = d.blue = identity(d.capacity);
}

}  // namespace

std::vector<DisplayId> InMemoryDisplays::online_displays() {
  std::lock_guard lk(mu_);
  std::vector<DisplayId> ids;
  for (const auto& d : displays_) ids.push_back(d.id);
  return ids;
}

DisplayId InMemoryDisplays::main_display() {
  std::lock_guard lk(mu_);
  return displays_.empty() ? 0 : displays_.front().id;
}

std::pair<std::size_t, std::size_t> InMemoryDisplays::pixel_size(DisplayId id) {
  auto d = display(id);
  return d ? std::pair{d->width, d->height} : std::pair<std::size_t, std::size_t>{0, 0};
}

std::optional<std::string> InMemoryDisplays::uuid(DisplayId id) {
  auto d = display(id);
  return d ? d->uuid : std::nullopt;
}

std::uint32_t InMemoryDisplays::gamma_table_capacity(DisplayId id) {
  auto d = display(id);
  return d ? d->capacity : 0;
}

int InMemoryDisplays::get_transfer(DisplayId id, std::uint32_t capacity, GammaTables& out) {
  std::lock_guard lk(mu_);
  auto it = std::find_if(displays_.begin(), displays_.end(), [&](auto& d) { return d.id == id; });
  if (it == displays_.end()) return 1001;  // illegal argument
  if (it->get_error != 0) return it->get_error;
  auto n = static_cast<std::uint32_t>(std::min<std::size_t>(capacity, it->red.size()));
  out.red.assign(capacity, 0.0f);
  out.green.assign(capacity, 0.0f);
  out.blue.assign(capacity, 0.0f);
  std::copy_n(it->red.begin(), n, out.red.begin());
  std::copy_n(it->green.begin(), n, out.green.begin());
  std::copy_n(it->blue.begin(), n, out.blue.begin());
  out.samples = n;
  return 0;
}

int InMemoryDisplays::set_transfer(DisplayId id, std::span<const float> red,
                                   std::span<const float> green, std::span<const float> blue) {
  std::lock_guard lk(mu_);
  auto it = std::find_if(displays_.begin(), displays_.end(), [&](auto& d) { return d.id == id; });
  if (it == displays_.end()) return 1001;
  if (it->set_error != 0) return it->set_error;
  it->red.assign(red.begin(), red.end());
  it->green.assign(green.begin(), green.end());
  it->blue.assign(blue.begin(), blue.end());
  return 0;
}

void InMemoryDisplays::restore_color_sync_settings() {
  std::lock_guard lk(mu_);
  ++color_sync_restores_;
  for (auto& d : displays_) fill_identity(d);
}

void InMemoryDisplays::register_reconfiguration_callback(DisplayReconfigurationCallback cb) {
  std::lock_guard lk(mu_);
  callback_ = std::move(cb);
}

void InMemoryDisplays::remove_reconfiguration_callback() {
  std::lock_guard lk(mu_);
  callback_ = nullptr;
}

std::vector<ScreenInfo> InMemoryDisplays::screens() {
  std::lock_guard lk(mu_);
  std::vector<ScreenInfo> out;
  for (const auto& d : displays_) out.push_back({d.id, d.backing_scale});
  return out;
}

void InMemoryDisplays::put(Display d) {
  if (d.red.empty()) fill_identity(d);
  std::lock_guard lk(mu_);
  displays_.push_back(std::move(d));
}

void InMemoryDisplays::notify(DisplayId id, std::uint32_t flags) {
  DisplayReconfigurationCallback cb;
  {
    std::lock_guard lk(mu_);
    cb = callback_;
  }
  if (!cb) return;
  cb(id, kDisplayBeginConfiguration);
  cb(id, flags);
}

void InMemoryDisplays::add(Display d) {
  auto id = d.id;
  put(std::move(d));
  notify(id, kDisplayAdd);
}

void InMemoryDisplays::remove(DisplayId id) {
  {
    std::lock_guard lk(mu_);
    std::erase_if(displays_, [&](auto& d) { return d.id == id; });
  }
  notify(id, kDisplayRemove);
}

void InMemoryDisplays::change_mode(DisplayId id) { notify(id, kDisplaySetMode); }

void InMemoryDisplays::reset_gamma(DisplayId id) {
  update(id, [](Display& d) { fill_identity(d); });
}

void InMemoryDisplays::update(DisplayId id, const std::function<void(Display&)>& change) {
  std::lock_guard lk(mu_);
  for (auto& d : displays_)
    if (d.id == id) change(d);
}

std::optional<InMemoryDisplays::Display> InMemoryDisplays::display(DisplayId id) const {
  std::lock_guard lk(mu_);
  for (const auto& d : displays_)
    if (d.id == id) return d;
  return std::nullopt;
}

bool InMemoryDisplays::is_dark(DisplayId id) const {
  auto d = display(id);
  if (!d) return false;
  auto zero = [](const std::vector<float>& t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](float v) { return v == 0.0f; });
  };
  return zero(d->red) && zero(d->green) && zero(d->blue);
}

int InMemoryDisplays::color_sync_restores() const {
  std::lock_guard lk(mu_);
  return color_sync_restores_;
}

bool InMemoryDisplays::callback_registered() const {
  std::lock_guard lk(mu_);
  return static_cast<bool>(callback_);
}

}  // namespace macos
