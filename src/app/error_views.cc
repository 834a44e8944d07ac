/*
 * Turns errors into the code, title, text and hint shape that API answers carry.
 */
#include "app/app.h"

namespace app {

base::ErrorView viewOf(const base::Error& err) {
  if (const base::ErrorView* v = err.view()) return *v;
  std::string text = err.text();
  // Plain errors get a generic view with the first ASCII letter raised: "disk not found" becomes
  // "Disk not found".
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 'a' + 'A');
  return base::ErrorView{"error", "Something went wrong", text, ""};
}

nlohmann::json viewJSON(const base::ErrorView& v) {
  nlohmann::json j = {{"code", v.code}, {"title", v.title}, {"text", v.text}};
  // An empty hint is left out.
  if (!v.hint.empty()) j["hint"] = v.hint;
  return j;
}

base::Error viewError(std::string code, std::string title, std::string text, std::string hint) {
  return base::Error::FromView(
      base::ErrorView{std::move(code), std::move(title), std::move(text), std::move(hint)});
}

}  // namespace app
