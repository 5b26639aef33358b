// The data-file reader on arbitrary bytes: plain XML and the containers that
// scramble, encrypt or pack it ("ZQCr", "ZQCz", the long magics). Besides the
// sanitizers' findings, a run fails when a document that was read does not
// come back the same through every form the writer has (plain, scrambled,
// encrypted, indented), or when the reader raises anything but its own errors.
#include "core/DataFiles.h"
#include "core/UVOErrors.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>

using namespace fuzzsupport;

namespace {

XMLDocument Read(std::string_view bytes) {
    XMLDocument doc;
    ReadXMLDocumentFromStream(bytes, doc);
    return doc;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    XMLDocument doc;
    try {
        doc = Read(bytes);
    } catch (const EUVOException&) {
        return 0;  // refused with the reader's own record
    } catch (const Exception&) {
        return 0;  // a container that is no container
    }
    // The writer mends what XML does not allow: from its first output on, every
    // form must give back exactly that text.
    const std::string first = EncodeXMLDocument(doc, false, false, 0);
    XMLDocument plain;
    try {
        plain = Read(first);
    } catch (const std::exception& e) {
        Fail(std::string("a document that was read does not read back: ") + e.what(), first);
    }
    const std::string text = GetXMLText(plain);
    struct Form {
        bool encrypt;
        bool reformat;
        uint8_t method;
    };
    for (const Form form : {Form{false, false, 0}, Form{true, false, 0}, Form{true, false, 1}, Form{false, true, 0},
                            Form{true, true, 1}}) {
        XMLDocument copy = Read(first);
        const std::string written = EncodeXMLDocument(copy, form.encrypt, form.reformat, form.method);
        XMLDocument back;
        try {
            back = Read(written);
        } catch (const std::exception& e) {
            Fail(std::string("a written document does not read back: ") + e.what(), text);
        }
        // Indenting adds blanks between elements only where no text stands beside them.
        const std::string again = GetXMLText(form.reformat ? Read(EncodeXMLDocument(back, false, false, 0)) : back);
        if (!form.reformat && again != text)
            Fail("a document reads back otherwise", Difference(text, again));
        if (form.reformat && GetXMLText(Read(FormatXMLText(again))) != again)
            Fail("an indented document changes when indented again", again);
    }
    // Links and pruning work on any document within their bounds.
    try {
        XMLDocument links = Read(first);
        if (auto root = links.DocumentElement()) {
            ExpandXMLLinks(root);
            RemoveEmptyXMLElements(root);
            GetXMLText(links);
        }
    } catch (const Exception&) {
        // a link without its master, or links that expand too far
    }
    return 0;
}
