/*
 * Checks a JSON rule set and packs its rules into a small binary file. The output is opened only
 * after every check has passed, so a rejected source leaves an existing file untouched. The first
 * problem found ends the work and is returned as text.
 */
#include "rule_set.h"

#include "config_schema.h"

#include <QByteArray>

#include <fstream>
#include <iterator>

namespace standin {

std::string compileRuleSet(const std::string &sourcePath, const std::string &outputPath)
{
    std::ifstream input(sourcePath, std::ios::binary);
    if (!input)
        return "read rule-set at " + sourcePath + ": open " + sourcePath + ": no such file or directory";
    const std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    // Parsing throws no exception on bad input but yields a discarded value, and comments in the
    // source are accepted.
    const Json source = Json::parse(text, nullptr, false, true);
    if (source.is_discarded() || !source.is_object())
        return "decode rule-set at " + sourcePath + ": invalid JSON";
    const auto version = source.find("version");
    if (version == source.end() || !version->is_number_integer() || version->get<int>() < 1 || version->get<int>() > 3)
        return "decode rule-set at " + sourcePath + ": unknown rule-set version";
    const auto rules = source.find("rules");
    if (rules == source.end() || !rules->is_array())
        return "decode rule-set at " + sourcePath + ": missing rules";
    for (const auto &[name, value] : source.items()) {
        if (name != "version" && name != "rules")
            return "decode rule-set at " + sourcePath + ": " + name + ": json: unknown field \"" + name + "\"";
    }
    for (std::size_t i = 0; i < rules->size(); ++i) {
        if (auto error = checkHeadlessRule((*rules)[i], "rules[" + std::to_string(i) + "]"))
            return "decode rule-set at " + sourcePath + ": " + *error;
    }

    const std::string body = rules->dump();
    // Three magic bytes are followed by the version as a raw byte, not a digit. qCompress() then
    // puts a four-byte length before its zlib data.
    QByteArray data("SRS");
    data += char(version->get<int>());
    data += qCompress(QByteArray::fromStdString(body));
    std::ofstream output(outputPath, std::ios::binary | std::ios::trunc);
    if (!output || !output.write(data.constData(), data.size()))
        return "write rule-set " + outputPath + ": cannot write the file";
    return {};
}

} // namespace standin
