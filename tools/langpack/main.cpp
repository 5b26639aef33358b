// Makes a language pack from a text table (see core/Language.h for both forms).
//   langpack <table.txt> <pack>   writes the pack; every id must be one of the built-in texts
//   langpack --german             prints the built-in German texts as a text table
//   langpack --german-pack <pack> writes the German pack: the built-in texts as they stand
#include "core/Language.h"
#include "core/ResStringTable.h"
#include "platform/files/Files.h"

#include <iostream>
#include <map>
#include <string>

namespace {

std::string Escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 2 && std::string(argv[1]) == "--german") {
            std::cout << "@version " << ProgramResVersion << "\n@language " << ProgramLanguageId
                      << "\n@name German (Germany)\n@native Deutsch\n";
            for (const auto& e : GermanResStrings())
                std::cout << e.Id << '\t' << Escape(e.Text) << '\n';
            return 0;
        }
        if (argc == 3 && std::string(argv[1]) == "--german-pack") {
            std::map<int, std::string> texts;
            for (const auto& e : GermanResStrings())
                texts.emplace(e.Id, std::string(e.Text));
            const TDLLInfoItem info{ProgramResVersion, ProgramLanguageId, "German (Germany)", "Deutsch", 0};
            platform::files::WriteFileAtomically(argv[2], BuildLanguagePack(info, texts));
            return 0;
        }
        if (argc != 3) {
            std::cerr << "usage: langpack <table.txt> <pack> | langpack --german | langpack --german-pack <pack>\n";
            return 2;
        }
        auto table = ParseTextTable(platform::files::ReadWholeFile(argv[1]));
        if (table.Info.Version == 0)
            throw Exception("the table names no @version");
        for (const auto& [id, text] : table.Texts)
            if (!GermanResString(id))
                throw Exception("id " + std::to_string(id) + " is no built-in text");
        platform::files::WriteFileAtomically(argv[2], BuildLanguagePack(table.Info, table.Texts));
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "langpack: " << e.what() << '\n';
        return 1;
    }
}
