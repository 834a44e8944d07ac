// What a request brings from outside: the JSON body of the decoder and the
// query parameters of the file-list filter, with a found file to test.
#include <httplib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "app/filter.h"

namespace {

struct probe {
  std::string id;
  bool deep = false;
  std::vector<int64_t> ids;
};
void from_json(const nlohmann::json& j, probe& p) {
  app::field(j, "id", p.id);
  app::field(j, "deep", p.deep);
  app::field(j, "ids", p.ids);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  httplib::Request http;
  // The first bytes pick the query; the whole input is the body.
  size_t cut = in.find('\n');
  std::string q = cut == std::string::npos ? in : in.substr(0, cut);
  for (const char* key : {"view", "q", "size", "age", "folder", "good", "system"}) http.params.emplace(key, q);
  app::Request r{http, "POST", "/api/scan", in, false};

  probe p;
  (void)app::decode(r, p);
  app::filter f = app::filterOf(r, base::Time::Now());
  found::File file;
  file.Name = q;
  file.Dir = q;
  file.Kind = found::Kind::Photo;
  file.Source = found::Source::Deleted;
  (void)app::match(f, file, true);
  std::string lower = app::lowerText(in);
  if (lower.size() > in.size() * 2) std::abort();  // lower case never more than doubles a text
  (void)app::atoiOrZero(q);
  return 0;
}
