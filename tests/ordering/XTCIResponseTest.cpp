/*
 * Checks how the lab's XML answers become program data: error codes, prices, addresses, payment
 * types, upload counts and the rest. An answer has a head with the error code and a content part
 * that the readers search. Construction parses the text, stream or loaded document, GetError and
 * CheckError evaluate the head, and each reader fetches its own part of the content when called.
 * Most reader checks are rows of one table, wrapped into a full answer by a helper and run by a
 * common loop. The remaining tests cover broken, oversized and unusually framed answers.
 */
#include "ordering/xtci/XTCIResponse.h"

#include "core/SysUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace {

// The content is inserted as it is, so it must be well-formed XML itself. The error text is
// derived from the code, "Text of 2" for code 2, which lets the mapping test work out the expected
// record.
std::string Answer(const std::string& content, const std::string& code = "0", const std::string& root = "answer") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + "><head><errorcode>" + code +
           "</errorcode><errortext>Text of " + code + "</errortext></head><content>" + content + "</content></" +
           root + ">";
}

// The message of the exception a call raises; "" when it raises none.
template <typename F>
std::string FailureOf(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

}  // namespace

TEST(XTCIResponseTest, ServerCodesMapToProgramCodes) {
    struct Case {
        std::string Server;
        int32_t Program;
    };
    // Codes are compared as exact text, not as numbers: " 0", "00" and "0 " are not the success
    // code and "+1" is not 1. Whatever is not in the mapping becomes 118, the empty code included.
    // Two server codes may share a program code, as 70 and 71 do with 109.
    const std::vector<Case> cases = {
        {"0", 0},       {"1", 116},     {"2", 103},     {"3", 1},       {"5", 113},   {"13", 105},
        {"14", 106},    {"15", 107},    {"16", 108},    {"49", 119},    {"53", 102},  {"68", 104},
        {"70", 109},    {"71", 109},    {"72", 115},    {"80", 111},    {"81", 110},  {"87", 101},
        {"88", 114},    {"112", 112},   {"531", 179},   {"601", 133},   {"613", 132}, {"614", 130},
        {"617", 131},   {"1008", 100},  {" 0", 118},    {"", 118},      {"00", 118},  {"0 ", 118},
        {"4", 118},     {"999", 118},   {"abc", 118},   {"+1", 118},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("errorcode \"" + c.Server + "\"");
        EXPECT_EQ(MapXtciErrorCode(c.Server), c.Program);
        TXTCIResponse response(Answer("", c.Server));
        const TUVOError error = response.GetError();
        if (c.Program == 0) {
            // The answer does carry an error text, "Text of 0", but a success code yields the
            // plain ErrorNone without it.
            EXPECT_EQ(error, ErrorNone);
            EXPECT_NO_THROW(response.CheckError());
            continue;
        }
        // The record holds the program code, the place, the server's code as it was sent, and the
        // lab's text. The server's code has to survive because several user messages quote it.
        EXPECT_EQ(error, (TUVOError{c.Program, "XTCI.TXTCIResponse", c.Server, "Text of " + c.Server}));
        try {
            response.CheckError();
            ADD_FAILURE() << "no exception";
        } catch (const EUVOException& e) {
            EXPECT_EQ(e.Error, error);
            // CheckError does two things with a failure: it throws the record, and it leaves the
            // same record as the last error for code that asks later.
            EXPECT_EQ(GetLastErrorRecord(), error);
        }
    }
}

TEST(XTCIResponseTest, EveryMappedCodeHasItsUserText) {
    // Codes with a text of their own, and those shown with the general text and the server code.
    for (int32_t code : {116, 103, 113, 106, 104, 109, 115, 111, 110, 101, 114, 112, 179, 133, 132, 100}) {
        SCOPED_TRACE(code);
        // "7" is just a filler for the server code; these codes have wording of their own. The
        // general text starts with "Fehler (Code", so finding that would mean that a code has lost
        // its message.
        const std::string text = FormatErrorMessage(TUVOError{code, "XTCI.TXTCIResponse", "7", ""}, false);
        EXPECT_EQ(text.find("Fehler (Code"), std::string::npos) << text;
        EXPECT_FALSE(text.empty());
    }
    // Pairs of program code and server code. The customer sees the server's one: the program's 105
    // is shown as "Code 13", the number the lab can look up.
    const std::vector<std::pair<int32_t, std::string>> general = {
        {1, "3"}, {105, "13"}, {107, "15"}, {108, "16"}, {119, "49"}, {102, "53"}, {130, "614"}, {131, "617"}};
    // They say that the lab refused, with its code, what the customer can do, and the lab's
    // own words when it gave any.
    const std::string advice = " Bitte versuchen Sie es später noch einmal. Lehnt das Labor die Anfrage wieder ab, "
                               "wenden Sie sich bitte unter Angabe des Codes an das Labor.";
    for (const auto& [code, server] : general) {
        EXPECT_EQ(FormatErrorMessage(TUVOError{code, "XTCI.TXTCIResponse", server, ""}, false),
                  "Das Labor hat die Anfrage abgelehnt (Code " + server + ")." + advice);
        // The lab's reason is appended when the detail is not empty; the case before has an empty
        // detail and ends with the advice. The record's location tells these from the program's
        // own failures, so code 1 from CreateOnlineOrder reads differently although the number is
        // the same.
        EXPECT_EQ(FormatErrorMessage(TUVOError{code, "XTCI.TXTCIResponse", server, "Sitzung abgelaufen"}, false),
                  "Das Labor hat die Anfrage abgelehnt (Code " + server + ")." + advice +
                      " Begründung des Labors: Sitzung abgelaufen");
    }
    // The program's own failures of those codes keep the general text.
    EXPECT_EQ(FormatErrorMessage(TUVOError{1, "XTCI.TXTCI.CreateOnlineOrder", "Can't create Dir", ""}, false),
              "Fehler (Code 1): Can't create Dir");
    // 118 stands for any unmapped server code, so the message must quote the raw 999, or the
    // customer could not tell the lab what it sent.
    const std::string communication = FormatErrorMessage(TUVOError{118, "XTCI.TXTCIResponse", "999", ""}, false);
    EXPECT_NE(communication.find("Kommunikationsproblem"), std::string::npos) << communication;
    EXPECT_NE(communication.find("(Code 999)"), std::string::npos) << communication;
}

TEST(XTCIResponseTest, ReadersOnFixtureAnswers) {
    struct Case {
        std::string Name;
        std::string Content;
        // Returns void because the ASSERT macros leave the function with a plain return. The
        // reader gets a const response, so a reader that changed the response could not be called
        // here.
        std::function<void(const TXTCIResponse&)> Check;
    };
    // "lab.example/" has 12 characters, so this address is exactly 300 long, well beyond the 255
    // that are kept.
    const std::string longUrl = "lab.example/" + std::string(300 - 12, 'u');
    const std::vector<Case> cases = {
        {"article list",
         "<article visible_name=\"10x15\" art_description=\"Print 10x15\" format_id=\"102\">"
         "<size width=\"152\" height=\"102\" dots_per_mm=\"12\"/>"
         "<prices><price input_source=\"0\" delivery_type=\"1\" discount_level=\"0\" art_id=\"5\" price=\"1999\" "
         "art_no=\"77\"/><price input_source=\"1\" delivery_type=\"0\" discount_level=\"2\" art_id=\"6\" "
         "price=\"5\" art_no=\"78\"/><price input_source=\"4\" price=\"1\"/></prices>"
         "<order_txt_lines head=\"Prints\"><line>first</line><comment>no</comment><LINE>second</LINE>"
         "</order_txt_lines><imprio_info type=\"matt\"/></article>"
         "<article format_id=\"103\"/>",
         [](const TXTCIResponse& r) {
             const auto list = r.GetArticleList();
             ASSERT_EQ(list.size(), 2u);
             const auto& a = *list[0];
             EXPECT_EQ(a.VisibleName, "10x15");
             EXPECT_EQ(a.Description, "Print 10x15");
             EXPECT_EQ(a.FormatId, 102);
             EXPECT_FLOAT_EQ(a.Width, 152);
             EXPECT_FLOAT_EQ(a.Height, 102);
             EXPECT_FLOAT_EQ(a.DotsPerMM, 12);
             // The third price has input source 4 and is dropped, while sources 0 and 1 are kept.
             // Its missing attributes therefore do no harm.
             ASSERT_EQ(a.PriceInfos.size(), 2u);  // input source 4 is no price of ours
             EXPECT_FLOAT_EQ(a.PriceInfos[0].Price, 19.99f);
             // In order: input source, delivery type, discount level, article id, price, article
             // number, and a last field that these prices leave at 0. Prices arrive in whole
             // cents, so 1999 becomes 19.99 and 5 becomes 0.05.
             EXPECT_EQ(a.PriceInfos[0], (TXTCIArtPriceInfo{0, 1, 0, 5, 19.99f, 77, 0}));
             EXPECT_EQ(a.PriceInfos[1], (TXTCIArtPriceInfo{1, 0, 2, 6, 0.05f, 78, 0}));
             EXPECT_EQ(a.OrderTxtInfo.Head, "Prints");
             // Element names match without regard to case, so LINE counts as a line; the comment
             // element between the two is skipped.
             EXPECT_EQ(a.OrderTxtInfo.Lines, (std::vector<std::string>{"first", "second"}));
             EXPECT_EQ(a.ImprioType, "matt");
             // An article with nothing but its format id is still an article: sizes stay 0 and the
             // lists stay empty instead of raising an error.
             const auto& b = *list[1];
             EXPECT_EQ(b.FormatId, 103);
             EXPECT_TRUE(b.PriceInfos.empty());
             EXPECT_FLOAT_EQ(b.Width, 0);
             EXPECT_TRUE(b.OrderTxtInfo.Lines.empty());
         }},
        {"article list with a price that is no number", "<article><prices><price price=\"19,99\"/></prices></article>",
         [](const TXTCIResponse& r) { EXPECT_THROW(r.GetArticleList(), EConvertError); }},
        {"server: DTD base gets its slash, a long URL is cut",
         "<url>" + longUrl + "</url><dtd_url>dtd</dtd_url>",
         [&](const TXTCIResponse& r) {
             // The DTD base gets a closing slash because the name of the DTD is appended directly
             // to it when a request is built. The address is cut to its first 255 characters
             // without an error.
             const auto server = r.GetServer();
             EXPECT_EQ(server.DtdUrl, "dtd/");
             EXPECT_EQ(server.Url, longUrl.substr(0, 255));
         }},
        {"server with an unsafe DTD base", "<url>lab.example/x</url><dtd_url>http://x/\"&gt;</dtd_url>",
         [](const TXTCIResponse& r) { EXPECT_THROW(r.GetServer(), Exception); }},
        {"server list",
         "<xtci_servers><server><url>a.example/c</url><dtd_url>http://a.example/dtd</dtd_url></server>"
         "<server><url>b.example/c</url><dtd_url>http://b.example/dtd/</dtd_url></server></xtci_servers>",
         [](const TXTCIResponse& r) {
             // The list reader appends the slash to both bases without looking for an existing
             // one, so the second, which already ends in a slash, comes out with two.
             EXPECT_EQ(r.GetServerList(), (TXTCIServerList{{"a.example/c", "http://a.example/dtd/"},
                                                           {"b.example/c", "http://b.example/dtd//"}}));
         }},
        {"server list missing", "<url>a</url>", [](const TXTCIResponse& r) { EXPECT_THROW(r.GetServerList(), Exception); }},
        {"session", "<ocsid>S-99</ocsid>", [](const TXTCIResponse& r) { EXPECT_EQ(r.GetSession(), "S-99"); }},
        {"transfer list",
         "<threshold>2500</threshold><homog_min level=\"1\">30</homog_min><HOMOG_MIN level=\"2\">50</HOMOG_MIN>"
         "<other level=\"3\">70</other>"
         "<transfers><t art_description=\"Shipping\" input_source=\"0\" delivery_type=\"1\" discount_level=\"0\" "
         "art_id=\"9\" price=\"495\" art_no=\"1\"/><t art_description=\"ignored\" input_source=\"0\" "
         "delivery_type=\"1\" discount_level=\"1\" art_id=\"9\" price=\"0\" art_no=\"2\"/></transfers>",
         [](const TXTCIResponse& r) {
             // The threshold arrives in cents like the prices: 2500 is 25.00.
             EXPECT_FLOAT_EQ(r.GetThreshold(), 25.0f);
             const auto levels = r.GetDiscountLevels();
             // Two of the three elements count. The names homog_min and HOMOG_MIN are taken as the
             // same, and "other" is passed over although it has a level and a number too.
             ASSERT_EQ(levels.size(), 2u);
             EXPECT_EQ(levels[0].Level, 1);
             EXPECT_EQ(levels[0].MinQuantity, 30);
             EXPECT_EQ(levels[1].Level, 2);
             EXPECT_EQ(levels[1].MinQuantity, 50);
             const auto shipping = r.GetTransferList();
             ASSERT_TRUE(shipping);
             // All transfer entries together form one article. The description comes from the
             // first of them, and each entry adds a price, also one of 0.
             EXPECT_EQ(shipping->Description, "Shipping");
             ASSERT_EQ(shipping->PriceInfos.size(), 2u);
             EXPECT_FLOAT_EQ(shipping->PriceInfos[0].Price, 4.95f);
             EXPECT_EQ(shipping->PriceInfos[1].DiscountLevel, 1);
         }},
        {"no threshold", "<transfers/>",
         [](const TXTCIResponse& r) {
             // A missing threshold reads as 0, not as an error, and an empty transfer list still
             // gives an article, just without prices. Callers can thus tell "no reduction" from a
             // broken answer.
             EXPECT_FLOAT_EQ(r.GetThreshold(), 0.0f);
             EXPECT_TRUE(r.GetDiscountLevels().empty());
             EXPECT_TRUE(r.GetTransferList()->PriceInfos.empty());
         }},
        {"countries", "<country><name>Deutschland</name><iso_code>DE</iso_code></country><c><name>Österreich</name></c>",
         [](const TXTCIResponse& r) {
             const auto list = r.GetCountryList();
             // The second entry is named "c" and is read all the same, so the element name does
             // not decide what counts as a country. A missing iso_code leaves an empty string.
             ASSERT_EQ(list.size(), 2u);
             EXPECT_EQ(list[0].Name, "Deutschland");
             EXPECT_EQ(list[0].IsoCode, "DE");
             EXPECT_EQ(list[1].Name, "Österreich");
             EXPECT_EQ(list[1].IsoCode, "");
         }},
        {"pickup stores",
         "<location><loc_id>11</loc_id><name>Markt</name><street>Hohe Str. 1</street><zip>50667</zip>"
         "<city>Köln</city><phone>1</phone><fax>2</fax><info>not read</info></location>",
         [](const TXTCIResponse& r) {
             const auto list = r.GetPickupStoreList();
             ASSERT_EQ(list.size(), 1u);
             EXPECT_EQ(list[0].Id, "11");
             EXPECT_EQ(list[0].Name, "Markt");
             EXPECT_EQ(list[0].Street, "Hohe Str. 1");
             EXPECT_EQ(list[0].Zip, "50667");
             EXPECT_EQ(list[0].City, "Köln");
             EXPECT_EQ(list[0].Phone, "1");
             EXPECT_EQ(list[0].Fax, "2");
             // The answer has an info element, but the reader does not copy it.
             EXPECT_EQ(list[0].Info, "");
         }},
        {"mail-order location",
         "<location><loc_id>5</loc_id><name>Versand</name><customer_id>C-1</customer_id></location>",
         [](const TXTCIResponse& r) {
             // This reader fills a store passed in by the caller instead of returning a new one.
             // The street, for which the answer has no element, keeps its old value.
             TUVOPickupStore store;
             store.Street = "kept";
             r.GetMailOrderLocation(store);
             EXPECT_EQ(store.Id, "5");
             EXPECT_EQ(store.Name, "Versand");
             EXPECT_EQ(store.CustomerId, "C-1");
             EXPECT_EQ(store.Street, "kept");
         }},
        {"no mail-order location", "",
         [](const TXTCIResponse& r) {
             TUVOPickupStore store;
             store.Id = "old";
             // Without a location the store stays as it was, so the caller cannot tell from the
             // call alone that nothing was found.
             r.GetMailOrderLocation(store);
             EXPECT_EQ(store.Id, "old");
         }},
        {"payment infos",
         "<paymentlist><p><id>1</id><name>Karte</name></p><p><id>2</id><name>Lastschrift</name></p>"
         "<p><id>3</id><name>Rechnung</name></p><p><id>0</id><name>Filiale</name></p></paymentlist>",
         [](const TXTCIResponse& r) {
             const auto list = r.GetPaymentInfoList();
             ASSERT_EQ(list.size(), 4u);
             // The lab's ids 1, 2, 3 and 0 become the payment types 0, 1, 2 and 3. They are not
             // the same numbering, so an id must not be used as a type.
             const std::vector<TPaymentType> types = {0, 1, 2, 3};
             for (size_t i = 0; i < 4; ++i) {
                 EXPECT_EQ(list[i].PaymentType, types[i]);
                 // The lab's id 0, the last row, is tied to pickup at a store; the other three go
                 // with delivery by post.
                 EXPECT_EQ(list[i].DeliveryTypes,
                           TDeliveryTypeList{i == 3 ? TDeliveryType::dtPickupAtStore : TDeliveryType::dtPostalDelivery});
             }
             // The entry keeps the lab's own id next to the translated type: here the id is "2"
             // while the type is 1.
             EXPECT_EQ(list[1].Id, "2");
             EXPECT_EQ(list[1].Name, "Lastschrift");
         }},
        {"payment id 7", "<paymentlist><p><id>1</id></p><p><id>7</id></p></paymentlist>",
         [](const TXTCIResponse& r) {
             // One unknown id makes the whole list fail, even though the first entry is valid, and
             // the message names the id.
             EXPECT_EQ(FailureOf([&] { r.GetPaymentInfoList(); }), "GetCommonPaymentType(): unknown XtciPaymentType: 7");
         }},
        {"card types", "<card><brand>VISA</brand><display_string>Visa Card</display_string></card>",
         [](const TXTCIResponse& r) {
             const auto list = r.GetCreditCardTypeList();
             ASSERT_EQ(list.size(), 1u);
             EXPECT_EQ(list[0].Brand, "VISA");
             EXPECT_EQ(list[0].Text, "Visa Card");
         }},
        {"coupon", "<coupons><c campaign_no=\"31\" price=\"500\"/><c campaign_no=\"32\" price=\"250\"/></coupons>",
         [](const TXTCIResponse& r) {
             // The coupon elements are gathered as prices of a single coupon, each with its
             // campaign number. Amounts are cents again, 500 for 5.00. With no such element the
             // result is null, as the next row shows, so callers must test it.
             const auto coupon = r.GetCoupon();
             ASSERT_TRUE(coupon);
             ASSERT_EQ(coupon->PriceInfos.size(), 2u);
             EXPECT_EQ(coupon->PriceInfos[0].CampaignNo, 31);
             EXPECT_FLOAT_EQ(coupon->PriceInfos[0].Price, 5.0f);
             EXPECT_FLOAT_EQ(coupon->PriceInfos[1].Price, 2.5f);
         }},
        {"no coupon", "<coupons/>", [](const TXTCIResponse& r) { EXPECT_FALSE(r.GetCoupon()); }},
        {"order numbers and order text",
         "<ord_id>A-100</ord_id><pay_no>P-7</pay_no><ordertxt>SGFsbG8=</ordertxt>",
         [](const TXTCIResponse& r) {
             EXPECT_EQ(r.GetOrderId(), "A-100");
             EXPECT_EQ(r.GetPaymentNumber(), "P-7");
             // The order text is handed on exactly as it stands in the element. When the element
             // is missing the result is an empty string, not a failure.
             EXPECT_EQ(r.GetOrderText(), "SGFsbG8=");
         }},
        {"no order text", "<ord_id>A-101</ord_id>", [](const TXTCIResponse& r) { EXPECT_EQ(r.GetOrderText(), ""); }},
        {"upload control above 4 GiB",
         "<upload><uplid>U1</uplid><uplurl>http://127.0.0.1/up</uplurl><filename>File_1.jpg</filename>"
         "<submitted_bytes>4294967296</submitted_bytes><total_bytes>9000000000</total_bytes></upload>",
         [](const TXTCIResponse& r) {
             const auto info = r.GetUploadctrlInfo();
             EXPECT_EQ(info.UplId, "U1");
             EXPECT_EQ(info.UplUrl, "http://127.0.0.1/up");
             EXPECT_EQ(info.FileName, "File_1.jpg");
             // 4294967296 is 2 to the power of 32, one more than an unsigned 32-bit number can
             // hold, so a narrower count would turn it into 0. The rows after this one show that
             // negative, non-numeric and empty counts are refused.
             EXPECT_EQ(info.SubmittedBytes, 4294967296ll);
             EXPECT_EQ(info.TotalBytes, 9000000000ll);
         }},
        {"upload control with a negative count",
         "<upload><submitted_bytes>-1</submitted_bytes><total_bytes>10</total_bytes></upload>",
         [](const TXTCIResponse& r) { EXPECT_THROW(r.GetUploadctrlInfo(), EConvertError); }},
        {"upload control with a count that is no number",
         "<upload><submitted_bytes>0</submitted_bytes><total_bytes>1e9</total_bytes></upload>",
         [](const TXTCIResponse& r) { EXPECT_THROW(r.GetUploadctrlInfo(), EConvertError); }},
        {"upload control with an empty count", "<upload><submitted_bytes/><total_bytes>1</total_bytes></upload>",
         [](const TXTCIResponse& r) { EXPECT_THROW(r.GetUploadctrlInfo(), EConvertError); }},
        {"security question", "<question>Haustier?</question>",
         [](const TXTCIResponse& r) { EXPECT_EQ(r.GetSecurityQuestion(), "Haustier?"); }},
        {"user info",
         "<user_id>U-3</user_id><email>anna@example.org</email><sec_question>Q</sec_question><sec_answer>A</sec_answer>"
         "<salutation>Frau</salutation><firstname>Anna</firstname><lastname>Berg</lastname>"
         "<company_name>Berg &amp; Söhne</company_name><street>Lindenweg 3a</street><zip>50667</zip>"
         "<city>Köln</city><country>Deutschland</country><iso_country>DE</iso_country><phone>1</phone>"
         "<cellularphone>2</cellularphone><fax>3</fax><state_province>NRW</state_province>"
         "<customer_card>7700</customer_card><imei>I</imei><favorite_loc_id>11</favorite_loc_id>"
         "<accept_news_letter>YES</accept_news_letter><title>not read</title>",
         [](const TXTCIResponse& r) {
             const auto info = r.GetUserInfo();
             EXPECT_EQ(info.UserId, "U-3");
             EXPECT_EQ(info.Email, "anna@example.org");
             EXPECT_EQ(info.SecQuestion, "Q");
             EXPECT_EQ(info.SecAnswer, "A");
             EXPECT_EQ(info.CustomerCard, "7700");
             EXPECT_EQ(info.Imei, "I");
             EXPECT_EQ(info.FavoriteLocId, "11");
             // "YES" in capitals counts as consent; the next row shows that "nein" does not.
             EXPECT_TRUE(info.AcceptNewsLetter);
             // The expected address is built up field by field and compared as a whole, so a field
             // mixed up with another is noticed. The e-mail appears twice, in the user info and in
             // the address, and the &amp; of the company name arrives as a plain ampersand.
             TUVOUserAddress a;
             a.Salutation = "Frau";
             a.Firstname = "Anna";
             a.Lastname = "Berg";
             a.CompanyName = "Berg & Söhne";
             a.Street = "Lindenweg 3a";
             a.Zip = "50667";
             a.City = "Köln";
             a.Country = "Deutschland";
             a.IsoCountry = "DE";
             a.Phone = "1";
             a.CellularPhone = "2";
             a.Fax = "3";
             a.StateProvince = "NRW";
             a.Email = "anna@example.org";
             EXPECT_EQ(info.Address, a);
         }},
        {"user info without newsletter", "<accept_news_letter>nein</accept_news_letter>",
         [](const TXTCIResponse& r) { EXPECT_FALSE(r.GetUserInfo().AcceptNewsLetter); }},
        {"address info",
         "<addresses><address><address_data salutation=\"Herr\" firstname=\"Bernd\" lastname=\"Berg\" "
         "company_name=\"\" street=\"Ring 1\" zip=\"1010\" city=\"Wien\" country=\"Österreich\" iso_country=\"AT\" "
         "phone=\"4\" cellularphone=\"5\" fax=\"6\" state_province=\"W\"/></address>"
         "<address><address_data lastname=\"second\"/></address></addresses>",
         [](const TXTCIResponse& r) {
             // Here the values are attributes of address_data, not child elements as in the user
             // info, and just the first address is read. When addresses or address_data is
             // missing, the result is a blank address and no exception.
             const auto a = r.GetAddressInfo();
             EXPECT_EQ(a.Salutation, "Herr");
             EXPECT_EQ(a.Firstname, "Bernd");
             EXPECT_EQ(a.Lastname, "Berg");
             EXPECT_EQ(a.Street, "Ring 1");
             EXPECT_EQ(a.Zip, "1010");
             EXPECT_EQ(a.City, "Wien");
             EXPECT_EQ(a.Country, "Österreich");
             EXPECT_EQ(a.IsoCountry, "AT");
             EXPECT_EQ(a.Phone, "4");
             EXPECT_EQ(a.CellularPhone, "5");
             EXPECT_EQ(a.Fax, "6");
             EXPECT_EQ(a.StateProvince, "W");
         }},
        {"address info without address_data", "<addresses><address/></addresses>",
         [](const TXTCIResponse& r) { EXPECT_EQ(r.GetAddressInfo(), TUVOUserAddress{}); }},
        {"address info without addresses", "",
         [](const TXTCIResponse& r) { EXPECT_EQ(r.GetAddressInfo(), TUVOUserAddress{}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each row gets a fresh response with error code 0. An ASSERT that fails inside Check ends
        // just that lambda, so the remaining rows still run and the trace names the one that
        // failed.
        TXTCIResponse response(Answer(c.Content));
        c.Check(response);
    }
}

TEST(XTCIResponseTest, AnAnswerWithoutHeadOrContentFails) {
    // Without a head there is no way to tell success from failure, so both error functions throw
    // instead of reporting success. The readers do not look at the head: the session can still be
    // read, which is why an operation has to call CheckError itself.
    TXTCIResponse noHead("<answer><content><ocsid>S</ocsid></content></answer>");
    EXPECT_THROW(noHead.GetError(), Exception);
    EXPECT_THROW(noHead.CheckError(), Exception);
    EXPECT_EQ(noHead.GetSession(), "S");

    TXTCIResponse noContent("<answer><head><errorcode>0</errorcode></head></answer>");
    // A good error code says nothing about the content, so a reader may still throw after
    // CheckError has passed.
    EXPECT_EQ(noContent.GetError(), ErrorNone);
    EXPECT_THROW(noContent.GetSession(), Exception);
    EXPECT_THROW(noContent.GetArticleList(), Exception);
    EXPECT_THROW(noContent.GetUploadctrlInfo(), Exception);
    EXPECT_EQ(noContent.GetOrderText(), "");  // this reader swallows its failures

    TXTCIResponse empty("<?xml version=\"1.0\"?><!-- nothing -->");
    EXPECT_THROW(empty.GetError(), Exception);

    // A failure of a reader is no program exception: the operation wraps it as the general error.
    try {
        noHead.GetError();
    } catch (const std::exception& e) {
        // If GetError did not throw, this check would be skipped without notice; the expectation
        // on the same call further up covers that.
        EXPECT_EQ(EUVOException::CreateFromException(e, "XTCI.TXTCI.UserLogin").Error.Code, 2);
    }
}

TEST(XTCIResponseTest, AnswersThatAreNoXmlOrTooLargeFail) {
    // The constructor parses at once, so a gateway's HTML page or an empty body fails here and no
    // half-built response is left to ask.
    EXPECT_THROW(TXTCIResponse("<html><body>Bad gateway"), std::exception);
    EXPECT_THROW(TXTCIResponse(""), std::exception);

    std::string huge = "<answer><head><errorcode>0</errorcode></head><content>";
    // The spaces alone use up the whole limit and the tags push the answer over it. The document
    // is otherwise well-formed, so its size is the one reason to refuse it, and the message is
    // checked for "exceeds" to make sure of that.
    huge += std::string(XTCIMaxAnswerBytes, ' ');
    huge += "</content></answer>";
    const std::string failure = FailureOf([&] { TXTCIResponse r(huge); });
    EXPECT_NE(failure.find("exceeds"), std::string::npos) << failure;
    // The stream constructor must apply the same limit as the one for text.
    std::istringstream stream(huge);
    EXPECT_NE(FailureOf([&] { TXTCIResponse r(stream); }).find("exceeds"), std::string::npos);
}

TEST(XTCIResponseTest, TheRootIsTheLastTopLevelElement) {
    // The declaration, the DOCTYPE and the comments on both sides are top-level nodes too and must
    // not be taken for the root, the trailing comment least of all.
    TXTCIResponse response(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE x SYSTEM \"x.dtd\">\n<!-- before -->"
        "<SERVER_ERROR><head><errorcode>2</errorcode><errortext>Login</errortext></head><content/></SERVER_ERROR>"
        "<!-- after -->");
    EXPECT_EQ(response.Root.Name(), "SERVER_ERROR");
    // The name of the root alone marks a server error. Its head is read as usual, so code 2 still
    // maps to 103, and the ordinary answer below differs just by its root name.
    EXPECT_TRUE(response.IsServerError());
    EXPECT_EQ(response.GetError().Code, 103);

    TXTCIResponse ordinary(Answer("<ocsid>S</ocsid>"));
    EXPECT_FALSE(ordinary.IsServerError());
}

TEST(XTCIResponseTest, StreamsAndLoadedDocumentsReadAlike) {
    // The parser takes the encoding from the declaration.
    std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a><head><errorcode>0</errorcode></head>"
                         "<content><question>K\xF6ln?</question></content></a>";
    // The byte F6 is an "ö" in ISO-8859-1 but no valid UTF-8 here, so the expected text comes out
    // just when the parser follows the declaration and converts.
    std::istringstream stream(latin1);
    TXTCIResponse fromStream(stream);
    EXPECT_EQ(fromStream.GetSecurityQuestion(), "Köln?");

    // A document that is already parsed can be wrapped without going through text again, and the
    // readers then behave the same: 1500 cents are 15.00.
    const auto document = XMLDocument::Parse(Answer("<threshold>1500</threshold>"));
    TXTCITransferListResponse cached(document);
    EXPECT_FLOAT_EQ(cached.GetThreshold(), 15.0f);
    TXTCIArticleListResponse articles(XMLDocument::Parse(Answer("<article format_id=\"7\"/>")));
    // at() throws on an empty list, so a missing article fails the test instead of reading past
    // the end.
    EXPECT_EQ(articles.GetArticleList().at(0)->FormatId, 7);
}
