#pragma once
// Reading and writing the XML data files of the system, plain or in one of the
// containers that hide or pack the XML (told apart by the magic at the start):
//   plain                      anything else
//   "ZQCr" + body              XOR-scrambled text (mode 0)
//   "ZQCr" 8C A2 F7 89 + body  the same, long magic
//   "ZQCz" + zip               a zip whose "PK" 03 04 was replaced by the magic
//   "ZQCr" 3E A9 68 F4 + zip   a zip whose first 8 bytes 50 4B 03 04 14 00 00 00 were replaced
//   "ZQCr" 3E A9 68 F5 + body  DES-CFB-8 encrypted text
// Bodies have exactly the text's length. Zips carry the XML as their first entry.
// Besides: the typed attribute access under which an absent attribute means the
// default (and the default is never written), "link"/"master" expansion, pruning
// of empty elements, and the "ini" documents of the settings files.
#include "core/StringList.h"
#include "platform/xml/Xml.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using XMLDocument = platform::xml::Document;
using XMLNode = platform::xml::Node;

// The data-file passphrase: a built-in fallback until the start-up replaces it
// by the setting "GlobalXOrKey". ScramblerKeySet tells that this has happened.
std::string GetScramblerKey();
void SetScramblerKey(std::string key);
bool ScramblerKeySet();
void SetScramblerKeySet(bool set);
// The value built in.
extern const char* const BuiltInScramblerKey;

// Plain XML of a data file's bytes: a view on `data` itself when it is plain,
// else on `buffer`, which receives the decoded text. A zip container that is
// no zip raises Exception "Invalid file format".
std::string_view DecodeXMLStream(std::string_view data, std::string& buffer);

// Decodes and parses; a parse failure is wrapped with "XMLUTils2.ReadXMLDocument",
// a decoding failure passes as it is.
void ReadXMLDocumentFromStream(std::string_view data, XMLDocument& doc);
// Reads a data file (a path placeholder at its start is expanded). Failures are
// wrapped with "XMLUtils2.ReadXMLDocument"; a file that cannot be opened raises EFOpenError.
void ReadXMLDocument(const std::string& fileName, XMLDocument& doc);
XMLDocument ReadXMLDocument(const std::string& fileName);

// The bytes SaveXMLDocument writes: declaration version "1.0", encoding "UTF-8";
// indented when reformat is set; with encrypt, method 1 gives the DES form and
// any other method the scrambled form (short magic).
std::string EncodeXMLDocument(XMLDocument& doc, bool encrypt, bool reformat, uint8_t method);
// Writes through the atomic replacement: a failed save leaves the old file whole.
// Failures are wrapped with "XMLUtils2.SaveXMLDocument". Without toDisk the file
// is not flushed to the disk: it survives the program being killed, not a power cut.
void SaveXMLDocument(XMLDocument& doc, const std::string& fileName, bool encrypt, bool reformat,
                     uint8_t method = 0, bool toDisk = true);

// The serialised document; "" for an empty document.
std::string GetXMLText(const XMLDocument& doc);
// Puts encoding="<encoding>" into the declaration at the text's start, or puts a
// declaration before a text that has none.
std::string SetXMLDeclarationEncoding(std::string_view text, std::string_view encoding);
// The text indented by two blanks, its declaration (version, standalone, encoding)
// kept as it stands. The text is taken as UTF-8 whatever its declaration names;
// text that is no XML raises platform::xml::ParseError.
std::string FormatXMLText(std::string_view text);

// A document with a working element, the base of the protocol's requests and answers.
class TXMLDoc {
public:
    TXMLDoc();
    virtual ~TXMLDoc() = default;

    XMLDocument Doc;
    XMLNode Root;

    std::vector<std::string> GetXML() const;
    XMLNode FindChild(const XMLNode& node, std::string_view name) const;
    // The child's text when it exists and holds only text, else "".
    std::string GetChildText(const XMLNode& node, std::string_view name) const;
    bool GetChildBool(const XMLNode& node, std::string_view name) const;
    // Appends an element (with text when not empty); a null node when parent is null.
    XMLNode AddChild(XMLNode parent, std::string_view name, std::string_view text = {});
    void SetAttribute(XMLNode node, std::string_view name, std::string_view value);
    bool FindAttribute(const XMLNode& node, std::string_view name) const;
    std::string GetAttribute(const XMLNode& node, std::string_view name) const;
    // 0 when missing; EConvertError when no integer.
    int32_t GetAttributeInt(const XMLNode& node, std::string_view name) const;
};

// Typed attributes: an absent attribute reads as the default; a zero value
// (0, 0.0, "", false) is never written.
int32_t GetXMLAttrInt(const XMLNode& node, std::string_view name, int32_t def);
void SetXMLAttrInt(XMLNode node, std::string_view name, int32_t value);
// Reads "." or "," as decimal separator; written rounded to two decimals with ".".
double GetXMLAttrFloat(const XMLNode& node, std::string_view name, double def);
void SetXMLAttrFloat(XMLNode node, std::string_view name, double value);
std::string GetXMLAttrStr(const XMLNode& node, std::string_view name, std::string_view def);
void SetXMLAttrStr(XMLNode node, std::string_view name, std::string_view value);
// Reads "True"/"False" in any case or a number; written as "True" only.
bool GetXMLAttrBool(const XMLNode& node, std::string_view name, bool def);
void SetXMLAttrBool(XMLNode node, std::string_view name, bool value);
// The text SetXMLAttrFloat writes for a value.
std::string FormatXMLFloat(double value);

// A number with "." or "," as decimal separator; otherwise (or above 1e25) the
// default, with an error record and a report line.
double StrToFloatDefAllSep(std::string_view text, double def);

// Replaces every "link" element below node by a copy of the "master" element
// it names (searched among the children of the link's parent and upwards). The
// copies go to the end of their parent's children.
void ExpandXMLLinks(XMLNode node);
// Removes every element below node that has neither children nor attributes,
// bottom-up, so an element left empty goes too. Text is kept.
void RemoveEmptyXMLElements(XMLNode node);

// Each child of a document element "ini" sets the list's value of its name to
// its text (an empty text removes the name).
void IniDocumentToStrings(TStringList& list, const XMLDocument& doc);
void IniDocumentToStrings(std::unique_ptr<TStringList>& list, const XMLDocument& doc);
// The same from a data file when it exists.
void ReadIniFile(TStringList& list, const std::string& fileName);
void ReadIniFile(std::unique_ptr<TStringList>& list, const std::string& fileName);
