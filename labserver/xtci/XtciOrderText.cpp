/*
 * Turns a declaration and the lab's own data into the lines of an order text, without touching any
 * shared state. XtciOrderTextLines writes the fixed sections first and then one block for each
 * position, all into one Writer that lives for the call. The Writer cleans the values, so the
 * block functions pass attributes on as the declaration gives them. Print, Product and PhotoBook
 * each add the entries of one kind of position, and small helpers map colours, fonts and
 * alignments to codes. A value a helper does not know gets that helper's default code instead of
 * stopping the text.
 */
#include "labserver/xtci/XtciOrderText.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace labserver {

namespace {

// A value keeps to its line.
std::string OneLine(std::string text) {
    // A line break inside a value would start a new entry or section in the text, so each control
    // character becomes one space: "a\r\nb" ends up with two spaces between a and b. The cast
    // keeps UTF-8 bytes from 0x80 up out of the test, as they would be negative where char is
    // signed.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return text;
}

// Changes ASCII letters in the default locale. The cast is needed because toupper is undefined for
// negative values other than EOF.
std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Collects the entries in the order they are to appear; nothing is sorted or merged afterwards, so
// the calling order is the text's order.
class Writer {
public:
    void Line(const std::string& text) { lines_.push_back(OneLine(text)); }
    void Add(const std::string& key, const std::string& value) { lines_.push_back(key + "=" + OneLine(value)); }
    // Leaves the whole entry out for an empty value, where Add would write the key with nothing
    // after the equals sign.
    void Optional(const std::string& key, const std::string& value) {
        if (!value.empty())
            Add(key, value);
    }
    // Moves the lines out, so it is the last call on a Writer.
    std::vector<std::string> Take() { return std::move(lines_); }

private:
    std::vector<std::string> lines_;
};

std::string Key(const char* key, int n) { return std::string(key) + std::to_string(n); }
// The first file carries no number: 1 gives "FILE", 2 gives "FILE2".
std::string FileKey(int n) { return n == 1 ? std::string("FILE") : Key("FILE", n); }

// The font codes of the shops' system.
int FontCode(const std::string& name) {
    static const char* const names[] = {"Arial", "Times New Roman", "Courier New", "Tahoma", "Verdana",
                                        "Elegant-Script"};
    // The code is the place in the table counted from 1, so "Courier New" gives 3 and the table's
    // order must not change. Names must match exactly, including case; 0 stands for a font not
    // listed.
    for (int i = 0; i < 6; ++i)
        if (name == names[i])
            return i + 1;
    return 0;
}

// "RRGGBB" as "r,g,b"; "0,0,0" for anything else.
std::string ColourTriple(const std::string& hex) {
    unsigned r = 0, g = 0, b = 0;
    // The length is tested first because sscanf would ignore anything after the sixth digit.
    // "FF8000" becomes "255,128,0".
    if (hex.size() != 6 || std::sscanf(hex.c_str(), "%2x%2x%2x", &r, &g, &b) != 3)
        return "0,0,0";
    return std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b);
}

// The album colour code of a cover colour "RRGGBB" as the declaration gives it.
std::string AlbumColour(const std::string& hex) {
    // Upper case first, so that "ff0000" and "FF0000" both give "2". Colours other than the three
    // listed, and an empty one, give "0".
    const std::string colour = Upper(hex);
    if (colour == "000000")
        return "1";
    if (colour == "FF0000")
        return "2";
    if (colour == "0000FF")
        return "3";
    return "0";
}

// Left is the default, also for a missing alignment.
std::string AlignmentCode(const std::string& alignment) {
    if (alignment == "right")
        return "R";
    if (alignment == "center")
        return "C";
    return "L";
}

std::string PriceText(int hundredths) {
    char text[32];
    // Writes a decimal comma and two digits for the fraction: 1250 gives "12,50" and 5 gives
    // "0,05". abs keeps a second minus sign out of the fraction of a negative amount.
    std::snprintf(text, sizeof text, "%d,%02d", hundredths / 100, std::abs(hundredths % 100));
    return text;
}

void Print(Writer& out, const XtciDeclaredPosition& position) {
    // A print has one picture: the first file part is written and the rest are passed over.
    // Without a file part the block gets none of these entries.
    for (const XtciDeclaredPart& part : position.Parts)
        if (part.Type == "file") {
            out.Add("IGNOREIMAGESIZE", "1");
            out.Add("FILE", part.FileName);
            out.Add("ORGFILE", part.Attribute("text"));
            return;
        }
}

void Product(Writer& out, const XtciDeclaredPosition& position) {
    // A start month is what marks a calendar; other products get only their files. A month of one
    // digit is padded, so "3" with its year gives "03/" and the year.
    const std::string month = position.ImprioAttribute("start_month");
    if (!month.empty()) {
        const std::string period = (month.size() == 1 ? "0" : "") + month + "/" + position.ImprioAttribute("start_year");
        out.Add("PERIOD", period);
        out.Add("LANGUAGE", position.ImprioAttribute("language"));
        out.Add("MONTAGE", "1");
    }
    int n = 0;
    for (const XtciDeclaredPart& part : position.Parts)
        if (part.Type == "file")
            out.Add(FileKey(++n), part.FileName);
}

void PhotoBook(Writer& out, const XtciDeclaredPosition& position) {
    out.Add("ALCOLOR", AlbumColour(position.ImprioAttribute("color")));
    out.Add("ALMAXPAGE", position.ImprioAttribute("max_page"));
    out.Add("ALPAGENUMBER", position.ImprioAttribute("show_page_no") == "1" ? "1" : "0");
    out.Add("ALSHADOW", "0");
    out.Optional("ALTITLEPOS", position.ImprioAttribute("title_position"));
    // Pictures and texts are counted apart, each from 1, and all entries of one part share its
    // number. The parts file, text, file give FILE, ALFREETEXT1 and FILE2.
    int pictures = 0;
    int texts = 0;
    for (const XtciDeclaredPart& part : position.Parts) {
        const std::string page = part.Attribute("position_page");
        if (part.Type == "bg") {
            // A background is keyed by its page and not by a counter, so page 4 gives "ALREARID4".
            out.Add("ALREARID" + page, part.Attribute("background_id"));
        } else if (part.Type == "file") {
            const int n = ++pictures;
            out.Add(FileKey(n), part.FileName);
            out.Add(Key("ALPAGE", n), page);
            out.Add(Key("ALPOS_X", n), part.Attribute("position_x"));
            out.Add(Key("ALPOS_Y", n), part.Attribute("position_y"));
            out.Optional(Key("ALROT", n), part.Attribute("rotation"));
            out.Add(Key("ALWIDTH", n), part.Attribute("width"));
        } else if (part.Type == "text") {
            const int n = ++texts;
            out.Add(Key("ALFREETEXT", n), part.Attribute("text"));
            out.Add(Key("ALTEXTPAGE", n), page);
            out.Add(Key("ALFREETEXTFONT", n), std::to_string(FontCode(part.Attribute("font_family"))));
            out.Optional(Key("ALFONTSTYLE", n), Upper(part.Attribute("font_style")));
            out.Add(Key("ALTEXTALIGN", n), AlignmentCode(part.Attribute("alignment")));
            out.Add(Key("ALFONTSIZE", n), part.Attribute("font_height"));
            out.Add(Key("ALFONTCOLOR", n), ColourTriple(part.Attribute("font_color")));
            out.Add(Key("ALTEXTPOS_X", n), part.Attribute("position_x"));
            out.Add(Key("ALTEXTPOS_Y", n), part.Attribute("position_y"));
            // A text without rotation is written as "0", whereas a picture without one gets no
            // ALROT entry at all.
            const std::string rotation = part.Attribute("rotation");
            out.Add(Key("ALTEXTROT", n), rotation.empty() ? "0" : rotation);
            out.Add(Key("ALTEXTWIDTH", n), part.Attribute("width"));
            out.Add(Key("ALTEXTHEIGHT", n), part.Attribute("height"));
        }
    }
}

}  // namespace

std::vector<std::string> XtciOrderTextLines(const XtciDeclaration& declaration, const XtciOrderTextData& data) {
    Writer out;
    const bool pickup = declaration.DeliveryType == 0;
    // A value the account lacks reads as empty; Optional then drops its entry and Add keeps the
    // bare key.
    auto customer = [&](const char* name) {
        auto it = data.Customer.find(name);
        return it == data.Customer.end() ? std::string() : it->second;
    };
    // The order has one language entry, taken from the first position that names a language; it
    // stays empty if none does.
    std::string language;
    for (const XtciDeclaredPosition& position : declaration.Positions)
        if (language.empty())
            language = position.ImprioAttribute("language");

    out.Line("[MAIN]");
    out.Add("CUSTOMERID", (pickup ? "CC" : "CM") + data.MailOrderCustomerId);
    out.Add("KEYACCOUNTID", data.KeyAccount);
    out.Add("SOFTWAREID", data.SoftwareId);
    out.Add("CHARACTERSET", "2");
    out.Add("LANGUAGE", language);
    out.Add("ORDERID", data.OrderId);
    out.Add("DATETIME", data.DateTime);
    out.Add("IP", "");
    out.Line("");

    out.Line("[CUSTOMER]");
    out.Line("(CUSTOMERA)");
    out.Add("DELIVERY", pickup ? "10" : "00");
    out.Optional("SALUTATION", customer("salutation"));
    out.Optional("TITLE", customer("title"));
    out.Add("NAME", customer("lastname"));
    out.Add("SURNAME", customer("firstname"));
    out.Optional("COMPANYNAME", customer("company_name"));
    out.Optional("PHONE", customer("phone"));
    out.Optional("MOBILENO", customer("cellularphone"));
    out.Optional("FAX", customer("fax"));
    out.Optional("EMAIL", customer("email"));
    out.Optional("CUSTOMERCARD", customer("customer_card"));
    out.Add("STREET", customer("street"));
    out.Add("ZIP", customer("zip"));
    out.Optional("CITYPART", customer("city_part"));
    out.Add("CITY", customer("city"));
    out.Optional("STATEPROVINCE", customer("state_province"));
    out.Add("COUNTRY", customer("country"));
    out.Add("ISOCOUNTRY", customer("iso_country"));
    out.Add("USERNO", customer("user_id"));
    out.Line("");

    out.Line("[PAYMENT]");
    const std::string& payment = declaration.PaymentId;
    // Payment at pickup and invoice share one method. A payment id outside the four gets no METHOD
    // entry.
    if (payment == "0" || payment == "3")
        out.Add("METHOD", "RE");
    else if (payment == "1")
        out.Add("METHOD", "CC");
    else if (payment == "2")
        out.Add("METHOD", "LE");
    out.Add("STATUS", payment == "3" ? "10" : "00");
    out.Add("PAYNO", data.PayNo);
    if (!declaration.CouponId.empty()) {
        out.Line("(VOUCHER)");
        out.Add("VOUCHERID", declaration.CouponId);
        out.Add("VOUCHERPRICE", PriceText(data.CouponPriceHundredths));
    }
    out.Line("");
    out.Line("[PRODUCT]");
    out.Line("");
    out.Line("[CUSTSHIP]");
    out.Add("METHOD", "0");
    out.Add("TRANSFERDESCRIPTION", "");

    for (const XtciDeclaredPosition& position : declaration.Positions) {
        auto found = data.Articles.find(position.ArtId);
        // An article missing from the list gives an empty head and description, but its position
        // still gets a block with its quantity.
        const XtciArticleText article = found == data.Articles.end() ? XtciArticleText{} : found->second;
        out.Line("");
        out.Line(article.Head);
        for (const std::string& line : article.Lines)
            out.Line(line);
        out.Add("QTY", std::to_string(position.Quantity));
        out.Add("OPTIMIZE", "1");
        out.Add("DESCRIPTION", article.Description);
        // The page count decides before the article's type does, so a position with "max_page" is
        // written as a photo book even if its article is of type "print". Types other than "print"
        // without a page count go to Product.
        if (!position.ImprioAttribute("max_page").empty())
            PhotoBook(out, position);
        else if (article.ImprioType == "print")
            Print(out, position);
        else
            Product(out, position);
    }
    return out.Take();
}

}  // namespace labserver
