// Small helpers of the pipeline tests: run a scan to its end, list its
// finds, collect its log.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "scan/bytes.h"
#include "scan/scan.h"
#include "vol/device.h"

namespace scantest {

// Collects log lines.
struct LogLines {
  std::mutex mu;
  std::vector<std::string> lines;
  base::LogFn fn() {
    return [this](const std::string& l) {
      std::lock_guard lk(mu);
      lines.push_back(l);
    };
  }
  // The index of the first line that begins with prefix, or -1.
  int find(const std::string& prefix) {
    std::lock_guard lk(mu);
    for (size_t i = 0; i < lines.size(); i++)
      if (lines[i].rfind(prefix, 0) == 0) return int(i);
    return -1;
  }
  bool has(const std::string& prefix) { return find(prefix) >= 0; }
};

inline vol::DevicePtr OpenImage(const std::string& path) {
  auto d = vol::FileDevice::Open(path);
  if (!d) {
    ADD_FAILURE() << d.error().text();
    return nullptr;
  }
  return *d;
}

// Runs a scan to its end.
inline std::shared_ptr<scan::Scan> ScanToEnd(vol::Drive drive, vol::DevicePtr dev, scan::Options o,
                                             base::LogFn log = nullptr) {
  auto s = scan::Scan::Start(std::move(drive), std::move(dev), std::move(o), std::move(log));
  s->Wait();
  return s;
}

inline std::vector<found::FilePtr> ListOf(const scan::Scan& s) {
  auto v = s.Files();
  std::vector<found::FilePtr> out;
  for (size_t i = 0; i < v.list.size(); i++) out.push_back(v.list.ptr(i));
  return out;
}

inline found::FilePtr Named(const std::vector<found::FilePtr>& files, const std::string& path) {
  for (const auto& f : files)
    if (f->Path() == path) return f;
  return nullptr;
}

}  // namespace scantest
