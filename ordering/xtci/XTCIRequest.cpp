/*
 * Builds the XML documents that are posted to the order server. The base constructor makes the
 * root through the DOM, adds the DOCTYPE as a line of text and parses the result again, so the
 * setters work on the parsed document. Each request kind only supplies its root name, which also
 * names its DTD. Values are appended in the order of the calls, while SetOcsid may come at any
 * time because it puts the session in front. GetText comes last and gives the finished text.
 */
#include "ordering/xtci/XTCIRequest.h"
#include "ordering/xtci/XTCIAccountRequests.h"

#include "core/DebugUtils.h"
#include "core/UVOErrors.h"

#include <mutex>

bool IsSafeDtdBase(std::string_view dtdBase) {
    // Read as unsigned, because where char is signed the bytes of non-ASCII characters would be
    // negative and fall under the test for control characters.
    for (unsigned char c : dtdBase)
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>')
            return false;
    return true;
}

void RegisterXTCISecretElements() {
    static std::once_flag once;
    // Every request constructor comes through here, possibly on several threads, and the flag lets
    // the registration run just once.
    std::call_once(once, [] {
        for (const char* name : {"pwd", "sec_answer", "cc_number", "cc_validation_code", "debit_account_number", "ocsid"})
            RegisterSecretProtocolElement(name);
    });
}

std::string XtciYesNo(bool value) { return value ? "yes" : "no"; }

TXTCIRequest::TXTCIRequest(const std::string& rootName, const std::string& dtdBase) : rootName_(rootName) {
    // Registered before the document exists, so the secret elements are known before any value can
    // be added.
    RegisterXTCISecretElements();
    // The base is joined into the DOCTYPE without the escaping that the DOM provides. A quote in
    // it would end the address early, so it is checked before the line is built.
    if (!IsSafeDtdBase(dtdBase))
        throw EUVOException(2, "XTCI.TXTCIRequest.Create", "unusable DTD base address", dtdBase);

    XMLDocument frame;
    frame.SetVersion("1.0");
    frame.SetEncoding("UTF-8");
    frame.CreateDocumentElement(rootName);
    Doc = frame;
    std::vector<std::string> lines = GetXML();
    // The DOCTYPE goes between the declaration and the root element.
    const std::string doctype = "<!DOCTYPE " + rootName + " SYSTEM \"" + dtdBase + rootName + ".dtd\">";
    // Position 1 is right after the XML declaration. With no lines at all the insertion has to be
    // at 0, since 1 would lie beyond the end.
    lines.insert(lines.begin() + (lines.empty() ? 0 : 1), doctype);
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    // Parsing replaces the whole document, so Root can only be fetched afterwards.
    Doc = XMLDocument::Parse(text);
    // The root is the last top-level node; the DOCTYPE comes before it.
    Root = Doc.Root().LastChild();
}

void TXTCIRequest::SetOcsid(const std::string& sessionId) {
    if (!Root)
        return;
    // An earlier session element is removed first, so repeated calls leave just one. The first
    // child is looked up after that, as it may have been the removed element.
    if (auto old = Root.ChildElement("ocsid"))
        Root.RemoveChild(old);
    auto first = Root.FirstChild();
    if (!first) {
        AddChild(Root, "ocsid", sessionId);
        return;
    }
    // The new element is built in a scratch document and copied in front of the first child, so
    // nothing in the request depends on the scratch document once it is gone.
    XMLDocument scratch;
    auto element = scratch.CreateDocumentElement("ocsid");
    if (!sessionId.empty())
        element.AppendText(sessionId);
    Root.InsertCopyBefore(element, first);
}

std::string TXTCIRequest::GetText() const {
    std::string text;
    const auto lines = GetXML();
    for (size_t i = 0; i < lines.size(); ++i) {
        // The break goes between lines only, so the text ends without one.
        if (i)
            text += "\n";
        text += lines[i];
    }
    return text;
}

void TXTCIRequest::AddValue(std::string_view name, std::string_view value) { AddChild(Root, name, value); }

void TXTCIRequest::SetRootAttribute(std::string_view name, std::string_view value) {
    if (Root)
        SetAttribute(Root, name, value);
}

TXTCIXtci2Request::TXTCIXtci2Request(const std::string& dtdBase) : TXTCIRequest(xtciroot::Xtci2, dtdBase) {}
TXTCISessionRequest::TXTCISessionRequest(const std::string& dtdBase) : TXTCIRequest(xtciroot::Session, dtdBase) {}
TXTCIEndSessionRequest::TXTCIEndSessionRequest(const std::string& dtdBase)
    : TXTCIRequest(xtciroot::EndSession, dtdBase) {}
TXTCILoginRequest::TXTCILoginRequest(const std::string& dtdBase) : TXTCIRequest(xtciroot::Login, dtdBase) {}
TXTCIArticleListRequest::TXTCIArticleListRequest(const std::string& dtdBase)
    : TXTCIRequest(xtciroot::ArticleList, dtdBase) {}
TXTCITransferListRequest::TXTCITransferListRequest(const std::string& dtdBase)
    : TXTCIRequest(xtciroot::TransferList, dtdBase) {}
TXTCICountryListRequest::TXTCICountryListRequest(const std::string& dtdBase)
    : TXTCIRequest(xtciroot::CountryList, dtdBase) {}
TXTCILocationListRequest::TXTCILocationListRequest(const std::string& dtdBase)
    : TXTCIRequest(xtciroot::LocationList, dtdBase) {}
TXTCIMailorderlocationRequest::TXTCIMailorderlocationRequest(const std::string& dtdBase)
    : TXTCIRequest(xtciroot::Mailorderlocation, dtdBase) {}
TXTCIPaymentinfoRequest::TXTCIPaymentinfoRequest(const std::string& dtdBase)
    : TXTCIRequest(xtciroot::Paymentinfo, dtdBase) {}
TXTCICreditcardsRequest::TXTCICreditcardsRequest(const std::string& dtdBase)
    : TXTCIRequest(xtciroot::Creditcards, dtdBase) {}
TXTCICouponcheckRequest::TXTCICouponcheckRequest(const std::string& dtdBase)
    : TXTCIRequest(xtciroot::Couponcheck, dtdBase) {}
TXTCIUploadctrlRequest::TXTCIUploadctrlRequest(const std::string& dtdBase)
    : TXTCIRequest(xtciroot::Uploadctrl, dtdBase) {}
TXTCIOrderfinishRequest::TXTCIOrderfinishRequest(const std::string& dtdBase)
    : TXTCIRequest(xtciroot::Orderfinish, dtdBase) {}

TXTCIOrderdeclarationRequest::TXTCIOrderdeclarationRequest(const std::string& dtdBase)
    : TXTCIOrderdeclarationRequest(xtciroot::Orderdeclaration, dtdBase) {}
// Lets a derived kind keep the whole declaration body and change only the root name, as the CD
// order does.
TXTCIOrderdeclarationRequest::TXTCIOrderdeclarationRequest(const std::string& rootName, const std::string& dtdBase)
    : TXTCIRequest(rootName, dtdBase) {}
TXTCICDOrderdeclarationRequest::TXTCICDOrderdeclarationRequest(const std::string& dtdBase)
    : TXTCIOrderdeclarationRequest(xtciroot::CDOrderdeclaration, dtdBase) {}

TXTCIUserInfoRequest::TXTCIUserInfoRequest(const std::string& dtdBase) : TXTCIRequest(xtciroot::UserInfo, dtdBase) {}
TXTCIAddressInfoRequest::TXTCIAddressInfoRequest(const std::string& dtdBase)
    : TXTCIRequest(xtciroot::AddressInfo, dtdBase) {}
TXTCIUseraddRequest::TXTCIUseraddRequest(const std::string& dtdBase)
    : TXTCIUseraddRequest(xtciroot::Useradd, dtdBase) {}
TXTCIUseraddRequest::TXTCIUseraddRequest(const std::string& rootName, const std::string& dtdBase)
    : TXTCIRequest(rootName, dtdBase) {}
// A user change has the same setters as a new user and differs in its root and DTD.
TXTCIUserchangeRequest::TXTCIUserchangeRequest(const std::string& dtdBase)
    : TXTCIUseraddRequest(xtciroot::Userchange, dtdBase) {}
TXTCISecQuestionRequest::TXTCISecQuestionRequest(const std::string& dtdBase)
    : TXTCIRequest(xtciroot::SecQuestion, dtdBase) {}
TXTCISecAnswerRequest::TXTCISecAnswerRequest(const std::string& dtdBase)
    : TXTCIRequest(xtciroot::SecAnswer, dtdBase) {}
