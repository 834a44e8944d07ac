#include "restore/job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "restore/clean.h"
#include "restore/folder.h"
#include "restore/report.h"
#include "restore/reports.h"
#include "restore/sha256.h"

namespace restore {

namespace {

// Numbered names are tried up to this many before the file fails.
constexpr int kMaxNumber = 100000;

std::vector<std::string> SplitDir(std::string_view dir) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= dir.size()) {
    size_t end = dir.find('\\', start);
    if (end == std::string::npos) end = dir.size();
    if (end > start) out.emplace_back(dir.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Renames each folder level whose name something other than a folder holds
// (the disk image itself, in the folder it is recovered next to) to its
// first numbered form that is free or a folder. The same names always give
// the same levels, so the files of one folder stay together.
void freeFolderNames(const Folder& target, std::vector<std::string>& dirs) {
  base::Result<Folder> at = target.Sub({}, false);
  for (std::string& dir : dirs) {
    if (!at) return;
    if (at->Exists(dir) && !at->IsFolder(dir)) {
      for (int k = 2; k <= kMaxNumber; k++) {
        std::string candidate = base::Sprintf("%s (%d)", dir, k);
        if (!at->Exists(candidate) || at->IsFolder(candidate)) {
          dir = std::move(candidate);
          break;
        }
      }
    }
    at = at->Sub({dir}, false);  // a level not made yet leaves those below free
  }
}

}  // namespace

Job::Copied Job::failed(base::Error err) { return {"", std::move(err), 0, ""}; }

restore::Progress Job::Progress() const {
  std::lock_guard lock(mu_);
  return prog_;
}

void Job::addDone(int64_t n) {
  std::lock_guard lock(mu_);
  prog_.BytesDone += n;
}

Job::Dest Job::destination(const Folder& target, const found::File& f) const {
  Dest d;
  if (Keep) {
    if (!DriveName.empty()) d.dirs.push_back(Clean(DriveName));
    for (const std::string& part : SplitDir(f.Dir)) d.dirs.push_back(Clean(part));
    freeFolderNames(target, d.dirs);
  }
  d.name = Clean(f.Name);

  // The reports live in the target; a recovered file must not take their
  // names there, or a report would replace it.
  auto taken = [&](const Folder& folder, const std::string& name) {
    return folder.Exists(name) ||
           (d.dirs.empty() && (name == kReportName || name == kXmlReportName || name == kCsvReportName));
  };
  base::Result<Folder> folder = target.Sub(d.dirs, false);
  if (folder && taken(*folder, d.name)) {
    NameParts parts = SplitExt(d.name);
    for (int k = 2; k <= kMaxNumber; k++) {
      std::string candidate = base::Sprintf("%s (%d)%s", parts.base, k, parts.ext);
      if (!taken(*folder, candidate)) {
        d.name = std::move(candidate);
        break;
      }
    }
  }
  for (const std::string& dir : d.dirs) d.rel += dir + "/";
  d.rel += d.name;
  return d;
}

Job::Copied Job::copy(const base::Context& ctx, const Folder& target, const found::File& f,
                      const Dest& dest, std::vector<uint8_t>& buf) {
  base::Result<std::unique_ptr<vol::ReaderAt>> content = found::Content(Dev.get(), f, OpenHost);
  if (!content) return failed(content.error());
  base::Result<Folder> folder = target.Sub(dest.dirs, true);
  if (!folder) return failed(folder.error());
  base::Result<int> created = folder->CreateNew(dest.name);
  if (!created) return failed(created.error());
  const std::string path = folder->PathOf(dest.name);

  // The file this copy created is removed on every way out except success:
  // no half-written file stays behind.
  struct Partial {
    const Folder& folder;
    const std::string& name;
    int fd;
    const base::LogFn& log;
    bool keep = false;
    ~Partial() {
      if (fd >= 0) ::close(fd);
      if (keep) return;
      if (base::Error err = folder.Remove(name); err && folder.Exists(name))
        base::Logf(log, "recover: the partial file stays: %v", err);
    }
  } partial{*folder, dest.name, *created, Log};

  std::string remark;
  if (f.Chance == found::Chance::Partial || f.Chance == found::Chance::Lost) remark = "parts were overwritten by newer files";
  Sha256 hash;

  int64_t size = std::max<int64_t>(f.Size, 0);
  int64_t unreadable = 0;
  for (int64_t chunk = 0; chunk < size; chunk += int64_t(kChunk)) {
    if (base::Done(ctx)) return failed(base::Cancelled());
    const int64_t chunkEnd = std::min<int64_t>(chunk + int64_t(kChunk), size);
    for (int64_t off = chunk; off < chunkEnd; off += int64_t(buf.size())) {
      size_t n = size_t(std::min<int64_t>(int64_t(buf.size()), chunkEnd - off));
      base::MutableByteSpan piece(buf.data(), n);
      base::ReadResult rr = (*content)->ReadAt(piece, off);
      if (rr.n < n) {
        std::fill(piece.begin() + rr.n, piece.end(), 0);
        if (base::IsEof(rr.err)) {
          // The data ends before the file's size: the rest stays empty, and
          // the file must not be reported as whole.
          unreadable += int64_t(n - rr.n);
        } else {
          base::Result<int64_t> blank = Salvage(ctx, **content, piece, off, rr.n);
          if (!blank) return failed(blank.error());
          unreadable += *blank;
        }
      }
      if (base::Error err = WriteAll(partial.fd, piece.data(), n, path))
        return failed(base::Error(
            base::Sprintf("it could not be written (%v) \u2013 is the destination drive full?", err)));
      hash.Update(piece.data(), n);
    }
    addDone(chunkEnd - chunk);
  }

  // A target folder removed while the file was written leaves the data in
  // a file that no folder holds any more: that is no recovered file.
  struct stat st {};
  if (::fstat(partial.fd, &st) == 0 && st.st_nlink == 0)
    return failed(base::Error(path + " was removed while it was being written"));
  int fd = partial.fd;
  partial.fd = -1;
  if (::close(fd) != 0) return failed(SysError("close", path, errno));
  partial.keep = true;

  if (!f.Modified.IsZero()) {
    if (base::Error err = folder->SetTimes(dest.name, f.Modified))
      base::Logf(Log, "recover %s: its dates were not set: %v", f.Path(), err);
  }
  if (unreadable > 0)
    remark = base::Sprintf("%d bytes could not be read from the drive and were left empty", unreadable);
  return {remark, {}, unreadable, hash.Hex()};
}

RunOutcome Job::Run(base::Context ctx) {
  const base::Time startedAt = base::Time::Now();
  const auto started = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mu_);
    prog_.Files = int(Files.size());
    prog_.Bytes = 0;
    for (const found::FilePtr& f : Files) prog_.Bytes += std::max<int64_t>(f->Size, 0);
  }

  base::Result<Folder> target = Folder::Create(Target);
  if (!target)
    return {std::nullopt,
            base::Error::Wrap(base::Sprintf("the folder %s could not be created", Target), target.error())};

  Result res;
  res.Folder = Target;
  Report report(startedAt, Target);
  Reports reports(*target, {startedAt, Version, Source, Target}, Log);
  res.ReportXml = reports.XmlPath();
  res.ReportCsv = reports.CsvPath();
  std::vector<uint8_t> buf(kIoPiece);
  bool stopped = false;
  for (size_t i = 0; i < Files.size(); i++) {
    if (base::Done(ctx)) {
      stopped = true;
      break;
    }
    const found::File& f = *Files[i];
    {
      std::lock_guard lock(mu_);
      prog_.Current = f.Name;
    }
    Dest dest = destination(*target, f);
    Copied c = copy(ctx, *target, f, dest, buf);
    if (base::IsCancelled(c.err)) {
      stopped = true;
      break;
    }
    if (c.err) {
      res.Failed++;
      res.Problems.push_back(f.Path() + ": " + c.err.text());
      report.Failed(f.Path(), c.err.text());
      reports.Add({f, "failed", "", c.err.text(), 0, ""});
      base::Logf(Log, "recover %s: %v", f.Path(), c.err);
    } else {
      res.Recovered++;
      res.Bytes += std::max<int64_t>(f.Size, 0);
      if (!c.remark.empty()) {
        res.Damaged++;
        report.Damaged(f.Path(), dest.rel, c.remark);
      } else {
        report.Ok(f.Path(), dest.rel);
      }
      reports.Add({f, c.remark.empty() ? "ok" : "damaged", dest.rel, c.remark, c.zeroed, c.sha256});
    }
    std::lock_guard lock(mu_);
    prog_.Done = int(i + 1);
  }

  res.Seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
  report.Finish(res, stopped);
  if (!target->WriteWhole(kReportName, report.text())) res.Report = target->PathOf(kReportName);
  return {std::move(res), stopped ? base::Cancelled() : base::Error()};
}

}  // namespace restore
