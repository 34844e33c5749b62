// The virtual PC's settings: which line each COM port is wired to, where the local
// screen goes, where the program lives.
#include "pc/host/VirtualPc.h"
#include <cctype>
#include <cstdio>
#include <map>

namespace {
std::map<std::string, std::string> gSettings;
std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace((unsigned char)s[a])) ++a;
    while (b > a && std::isspace((unsigned char)s[b - 1])) --b;
    return s.substr(a, b - a);
}
std::string Lower(std::string s) { for (auto& c : s) c = (char)std::tolower((unsigned char)c); return s; }
}  // namespace

void VpcLoadSettings(const std::string& path) {
    // Plain stdio: the program carries no stream library for one small file.
    std::FILE* in = std::fopen(path.c_str(), "r");
    if (!in) return;
    std::string line;
    for (;;) {
        line.clear();
        int c;
        while ((c = std::fgetc(in)) != EOF && c != '\n') line += (char)c;
        if (c == EOF && line.empty()) break;
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        gSettings[Lower(Trim(line.substr(0, eq)))] = Trim(line.substr(eq + 1));
    }
    std::fclose(in);
}
void VpcSetSetting(const std::string& key, const std::string& value) { gSettings[Lower(key)] = value; }
std::string VpcSetting(const std::string& key, const std::string& fallback) {
    auto it = gSettings.find(Lower(key));
    return it == gSettings.end() ? fallback : it->second;
}
