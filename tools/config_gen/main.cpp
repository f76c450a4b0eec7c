// Build-time generator: turns a build configuration table (a flat JSON object of texts) into
// the C++ source compiled into the client, keeping the table's order.
//
//   corvana-config-gen TABLE.json KEYHEX OUT.cpp

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// Every byte as a hexadecimal escape in its own literal piece, so no value can end the
// literal or run into the next escape.
std::string literal(const std::string &text)
{
    std::string out = "u8\"\"";
    char buf[8];
    for (unsigned char c : text) {
        std::snprintf(buf, sizeof buf, "\"\\x%02x\"", c);
        out += buf;
    }
    return out;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::cerr << "usage: corvana-config-gen TABLE.json KEYHEX OUT.cpp\n";
        return 2;
    }
    const std::string keyHex = argv[2];
    if (keyHex.size() != 32 || keyHex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        std::cerr << "the obfuscation key must be 32 hexadecimal digits\n";
        return 1;
    }

    nlohmann::ordered_json table;
    try {
        std::ifstream in(argv[1]);
        table = nlohmann::ordered_json::parse(in);
    } catch (const std::exception &ex) {
        std::cerr << argv[1] << ": " << ex.what() << '\n';
        return 1;
    }
    if (!table.is_object()) {
        std::cerr << argv[1] << ": the table must be a JSON object\n";
        return 1;
    }

    std::ostringstream out;
    out << "// Generated from the build configuration table. Do not edit.\n"
        << "#include \"config/build_config_table.h\"\n\n"
        << "namespace corvana::generated {\n\n"
        << "const std::array<std::uint8_t, 16> kObfuscationKey = {";
    for (std::size_t i = 0; i < 32; i += 2)
        out << (i ? ", " : "") << "0x" << keyHex.substr(i, 2);
    out << "};\n\n"
        << "const std::vector<std::pair<const char8_t *, const char8_t *>> &storedTable()\n{\n"
        << "    static const std::vector<std::pair<const char8_t *, const char8_t *>> table = {\n";
    for (const auto &[key, value] : table.items()) {
        if (!value.is_string()) {
            std::cerr << argv[1] << ": the value of \"" << key << "\" must be a text\n";
            return 1;
        }
        out << "        {" << literal(key) << ", " << literal(value.get<std::string>()) << "},\n";
    }
    out << "    };\n    return table;\n}\n\n} // namespace corvana::generated\n";

    // Rewrite only on change, so a reconfigure does not rebuild everything.
    const std::string text = out.str();
    {
        std::ifstream existing(argv[3]);
        std::stringstream current;
        current << existing.rdbuf();
        if (existing && current.str() == text)
            return 0;
    }
    std::ofstream(argv[3]) << text;
    return 0;
}
