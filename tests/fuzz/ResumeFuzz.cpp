// The resume file of an interrupted upload ("resume.dat") on arbitrary files:
// read as the start-up's resume check reads it from an order folder, its order
// date shown as the resume question shows it, its confirmation data given to an
// order, and written back as every uploaded file rewrites it. Besides the
// sanitizers' findings, a run fails when a reader raises anything but its own
// errors, when a record that was read cannot be written, or when what was
// written does not read back as the same record.
#include "core/UVOErrors.h"
#include "ordering/OrderRecords.h"
#include "platform/xml/Xml.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <typeinfo>

using namespace fuzzsupport;

namespace {

// The pickup store counts for a pickup only: the confirmation shows it for nothing else.
std::string Store(const TUVOOrderResume& r) {
    if (r.DeliveryType != TDeliveryType::dtPickupAtStore) return "-";
    return r.Store.Id + "|" + r.Store.Name + "|" + r.Store.Street + "|" + r.Store.Zip + "|" + r.Store.City;
}

// The record's fields as text; texts as the XML holds them (bytes that are no text are mended).
std::string Record(const TUVOOrderResume& r) {
    const TUVOUserAddress& a = r.Address;
    return platform::xml::RepairedText(r.SessionId + "|" + std::to_string(r.NumberOfFiles) + "|" + std::to_string(r.FilesDone) + "|" + r.OrderDate +
           "|" + std::to_string(r.OrderTotal) + "|" + std::to_string(r.ItemQuantity) + "|" +
           std::to_string(r.PaymentType) + "|" + std::to_string(int(r.DeliveryType)) + "|" + r.Email + "|" +
           a.Salutation + "|" + a.Firstname + "|" + a.Lastname + "|" + a.CompanyName + "|" + a.Street + "|" + a.Zip +
           "|" + a.City + "|" + a.Country + "|" + Store(r) + "|" + r.OrderNumber + "|" + (r.FinishSent ? "sent" : "-") + "|" +
           std::to_string(r.OrderTimeStamp));
}

// Whether a text of the record holds what XML cannot (the write mends it).
bool Mended(const TUVOOrderResume& r) {
    const TUVOUserAddress& a = r.Address;
    for (const std::string* text : {&r.SessionId, &r.OrderDate, &r.Email, &a.Salutation, &a.Firstname, &a.Lastname,
                                    &a.CompanyName, &a.Street, &a.Zip, &a.City, &a.Country, &r.Store.Id,
                                    &r.Store.Name, &r.Store.Street, &r.Store.Zip, &r.Store.City, &r.OrderNumber})
        if (platform::xml::RepairedText(*text) != *text) return true;
    return false;
}

std::unique_ptr<TUVOOrderResume> Read(const fs::path& folder, bool mustRead) {
    try {
        return TUVOOrderResume::CreateFromFolder(folder.string());
    } catch (const EUVOException& e) {
        if (mustRead) Fail("a written resume file does not read back", e.Error.Detail);
    } catch (const EIncompatibleResumeFile& e) {
        if (mustRead) Fail("a written resume file is not compatible", e.what());
    } catch (const Exception& e) {
        if (mustRead) Fail(std::string("a written resume file does not read back: ") + e.what());
    } catch (const std::exception& e) {
        Fail(std::string("reading a resume file raised ") + typeid(e).name() + ": " + e.what());
    }
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path folder = Scratch() / "tmp_order_20261216120000";
    fs::create_directories(folder);
    WriteBytes(folder / ResumeFileName, data, size);
    const std::unique_ptr<TUVOOrderResume> resume = Read(folder, false);
    if (!resume) return 0;
    // What the resume question and the confirmation show.
    ResumeOrderDateText(*resume);
    TUVOOrder order;
    resume->GiveConfirmationData(order);
    if (order.OrderTimeStamp > 0) OrderDateText(order.OrderTimeStamp);

    try {
        resume->Save(false);
    } catch (const std::exception& e) {
        Fail(std::string("a resume record that was read could not be written: ") + e.what(), Record(*resume));
    }
    const std::unique_ptr<TUVOOrderResume> again = Read(folder, true);
    // The last file's name is not kept: the upload asks the server for the next file. A text that
    // XML cannot hold was mended by the write, and what the record derives from it (the day of the
    // order date) may change with it: then the next round must keep the record as it is.
    const TUVOOrderResume* first = resume.get();
    std::unique_ptr<TUVOOrderResume> third;
    if (Mended(*resume)) {
        again->Save(false);
        third = Read(folder, true);
        first = again.get();
    }
    const TUVOOrderResume& last = third ? *third : *again;
    if (Record(last) != Record(*first)) Fail("a written resume file reads back otherwise", Record(*first) + "\n" + Record(last));
    return 0;
}
