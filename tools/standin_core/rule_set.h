#pragma once

#include <string>

namespace standin {

// "rule-set compile": a source rule set (JSON) to a binary file with the real format's "SRS"
// magic and version byte, followed by the compressed rules. Enough for the local rule-set
// check of development builds; the real core cannot read the body. Returns an error text, or
// an empty one on success.
std::string compileRuleSet(const std::string &sourcePath, const std::string &outputPath);

} // namespace standin
