// Damage the readers worked around, told in the log and the scan's notice.
#include "scan/pipeline.h"

namespace scan {

void addNotice(Progress& p, const std::string& text) {
  if (text.empty() || p.Notice.find(text) != std::string::npos) return;
  p.Notice = p.Notice.empty() ? text : p.Notice + " " + text;
}

void tellTroubles(Sink& s, const found::FileSystem& fs, size_t& told, const char* indent) {
  std::vector<found::Trouble> all = fs.Troubles();
  for (; told < all.size(); told++) {
    const found::Trouble& t = all[told];
    s.logf("%s%s", indent, t.log);
    s.setProg([&](Progress& p) { addNotice(p, t.notice); });
  }
}

}  // namespace scan
