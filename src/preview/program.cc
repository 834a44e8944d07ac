// Windows programs: the version resource's facts, the word size, an
// installer's kind, the signature, and whether the file is as long as its
// headers say.
#include "base/format.h"
#include "carve/pe.h"
#include "preview/handlers.h"

namespace preview {

Preview program(vol::ReaderAt& r, int64_t size) {
  std::optional<carve::Program> pe = carve::ParsePE(carve::AtOf(r, size));
  if (!pe) return info("damaged", "The start of this program is damaged: it will probably not run.");
  std::vector<Fact> facts;
  auto add = [&](const char* label, const std::string& v) {
    if (!v.empty()) facts.push_back({label, v});
  };
  add("Product", pe->Product);
  add("Version", pe->Version);
  add("Description", pe->Description);
  add("Company", pe->Company);
  add("Original name", pe->Original);
  facts.push_back({"Type", base::Sprintf("%d-bit program", pe->Bits)});
  add("Installer", pe->Installer);
  facts.push_back({"Digital signature", pe->Signed ? "Yes" : "No"});
  if (size < pe->Size)
    return info("damaged",
                "The program is shorter than its own headers say: it is incomplete and will "
                "probably not run.",
                std::move(facts));
  return info("ok", "The program's structure looks right.", std::move(facts));
}

}  // namespace preview
