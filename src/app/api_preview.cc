// The preview endpoints: each file's preview is built once and kept in the
// preview cache, which also keeps what it found out about the data.
#include "app/envelope.h"
#include "app/filter.h"
#include "app/stack.h"
#include "base/format.h"
#include "found/content.h"
#include "preview/preview.h"
#include "scan/scan.h"

namespace app {

namespace {

using PreviewPtr = std::shared_ptr<const preview::Preview>;

struct Previewed {
  PreviewPtr preview;
  found::FilePtr file;
};

PreviewPtr fixedPreview(std::string status, std::string message) {
  auto p = std::make_shared<preview::Preview>();
  p->Type = "info";
  p->Status = std::move(status);
  p->Message = std::move(message);
  return p;
}

// Reads the file's content and previews it. Faults inside the decoders are
// contained here: one hostile file must not end the process.
PreviewPtr build(App& a, scan::Scan& s, const found::File& f) {
  if (f.Size == 0) return fixedPreview("ok", f.Note.str());
  if (f.Damaged) return fixedPreview("damaged", f.Note.str());
  std::shared_ptr<vol::Platform> pf = a.env.PF;
  found::HostOpener host = [pf](const std::string& path) { return pf->OpenHost(path); };
  base::Result<std::unique_ptr<vol::ReaderAt>> r = found::Content(s.Dev.get(), f, host);
  if (!r) return fixedPreview("damaged", viewOf(r.error()).text);
  try {
    return std::make_shared<preview::Preview>(preview::Make(**r, f.Size, f.Ext.str()));
  } catch (...) {
    a.logf("preview %s: panic: %v\n%s", f.Path(), describe(std::current_exception()), callStack());
    return fixedPreview("unknown", "This file cannot be previewed.");
  }
}

base::Result<Previewed> previewOf(App& a, int64_t id) {
  std::shared_ptr<scan::Scan> s = a.curScan();
  if (!s) return base::Error("no scan");
  found::FilePtr f = s->File(id);
  if (!f) return base::Error("file not found");
  if (PreviewPtr kept = a.previews().Get(s.get(), id)) return Previewed{kept, f};
  // The device stays open while the preview is built; the cache drops it
  // when the scan was replaced or closed meanwhile.
  scan::Scan::Lease use = s->Use();
  if (!use) return base::Error("this scan was closed");
  PreviewPtr p = build(a, *s, *f);
  a.previews().Put(s.get(), id, p);
  return Previewed{p, f};
}

}  // namespace

Answer App::apiPreview(Request& r) {
  int64_t id = atoiOrZero(r.Param("id"));
  base::Result<Previewed> got = previewOf(*this, id);
  if (!got) return got.error();
  nlohmann::json out = {{"preview", *got->preview}, {"file", views({got->file.get()})[0]}};
  if (got->preview->Type == "image")
    out["image"] = base::Sprintf("/api/preview.jpg?id=%d&t=%s", id, token);
  return out;
}

void App::apiPreviewImage(const httplib::Request& req, httplib::Response& res) {
  if (!SameToken(req.get_param_value("t"), token)) return writeText(res, 403, "forbidden");
  base::Result<Previewed> got = previewOf(*this, atoiOrZero(req.get_param_value("id")));
  if (!got || got->preview->Image.empty()) return writeText(res, 404, "404 page not found");
  res.status = 200;
  res.set_header("Cache-Control", "no-store");
  const std::vector<uint8_t>& img = got->preview->Image;
  res.set_content(reinterpret_cast<const char*>(img.data()), img.size(), "image/jpeg");
}

}  // namespace app
