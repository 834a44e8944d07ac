// Endpoints whose real work lands with the previews.
// Until then they answer what the API answers when there is no scan and no
// job. Whoever adds the real endpoint file (api_preview.cc)
// deletes its section here.
#include "app/envelope.h"

namespace app {

// ---- Previews (api_preview.cc). ----

Answer App::apiPreview(Request&) { return base::Error("no scan"); }

void App::apiPreviewImage(const httplib::Request& req, httplib::Response& res) {
  if (!SameToken(req.get_param_value("t"), token)) return writeText(res, 403, "forbidden");
  writeText(res, 404, "404 page not found");
}

}  // namespace app
