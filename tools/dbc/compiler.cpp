#include "compiler.h"

#include <utility>

#include "image_check.h"
#include "layout.h"
#include "parser.h"
#include "records.h"
#include "verifier.h"

namespace dbc {

bool CompileSources(const std::vector<SourceFile>& files, Compilation* result, Diagnostics* diags) {
  *result = Compilation{};
  const auto base = static_cast<uint32_t>(diags->files.size());
  for (const SourceFile& file : files) diags->files.push_back(file.name);
  for (uint32_t i = 0; i < files.size(); ++i) {
    ParseSource(files[i].text, base + i, &result->model, diags);
  }
  // The records that parsed are expanded even after an error elsewhere, so the checks see
  // the trees they make and report only the real problems.
  if (!ExpandRecords(&result->model, diags)) return false;
  Resolution resolution;
  const bool verified = VerifySource(result->model, diags, &resolution);
  if (!verified || ErrorCount(*diags) != 0) return false;
  if (!LayOut(result->model, resolution, diags, &result->image, &result->provenance)) {
    result->image = OwnedImage{};
    result->provenance = Provenance{};
    return false;
  }
  // The layout must give an image the readers accept; anything else is a compiler fault.
  std::vector<std::string> problems = CheckImage(ViewOf(result->image));
  if (!problems.empty()) {
    for (const std::string& p : problems) AddError(diags, kNoLoc, "internal error: " + p);
    result->image = OwnedImage{};
    result->provenance = Provenance{};
    return false;
  }
  return true;
}

bool CompileSources(const std::vector<SourceFile>& files, OwnedImage* image, Diagnostics* diags,
                    std::vector<Symbol>* symbols) {
  Compilation result;
  const bool ok = CompileSources(files, &result, diags);
  *image = std::move(result.image);
  if (ok && symbols != nullptr) *symbols = std::move(result.model.symbols);
  return ok;
}

bool CompileText(std::string_view text, OwnedImage* image, Diagnostics* diags,
                 const std::string& name) {
  return CompileSources({SourceFile{name, std::string(text)}}, image, diags);
}

}  // namespace dbc
