// The protocol base and the registry from type number to protocol class.
#include "ordering/Protocol.h"
#include "ordering/xtci/XTCI.h"

#include "core/NameLists.h"
#include "core/UVOErrors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <type_traits>

namespace {

// A protocol of its own type number (the XTCI unit holds type 0): implements one operation.
class TSlotProtocol : public TProtocol {
public:
    // The one operation implemented here. The others stay with TProtocol, which the last test
    // relies on to get its errors.
    bool HasShippingAddress(const TUVOOrder&) override { return true; }
};

platform::xml::Document ExchangeData() { return platform::xml::Document::Parse("<x><xchg id=\"a\" type=\"xtci\"/></x>"); }

// Has to differ from the other numbers used below: 0 is XTCI, 1 and 255 must stay unknown, and 3
// and 4 stand for classes that fail.
constexpr uint8_t SlotType = 9;

// Each test may run alone or after the others in one process.
bool slotRegistered = false;

void RegisterSlotProtocol() {
    // RegisterProtocol throws when a type is registered twice, so the flag lets every test call
    // this routine whatever ran before it.
    if (!slotRegistered)
        RegisterProtocol(SlotType, [] { return std::make_unique<TSlotProtocol>(); });
    slotRegistered = true;
}

// Returns the message as a value so that a test can compare it in one line. Only Exception is
// caught; anything else would escape and fail the test.
std::string CreationError(uint8_t type) {
    try {
        CreateProtocol(type, "de", "de_DE", 7, ExchangeData());
    } catch (const Exception& e) {
        return e.Message;
    }
    return "no error";
}

TEST(ProtocolRegistry, IsEmptyBeforeAnyProtocolRegistersAndARegistrationRoutineMayRunAgain) {
    // Back to the start of a process, whatever other tests registered.
    ResetProtocolClasses();
    // The flag has to follow the registry. If it stayed true, RegisterSlotProtocol would skip its
    // work and later tests would find no class for this type.
    slotRegistered = false;
    // An empty registry answers with an empty result. Once any class is registered, as at the end
    // of this block, looking up an unknown type throws instead.
    EXPECT_FALSE(FindProtocolClass(ProtocolTypeXTCI));
    EXPECT_EQ(CreationError(0), "Invalid protocol type. Protocol is not implemented!");
    // The XTCI unit's routine registers its class again, and a second call adds nothing.
    RegisterXTCIProtocol();
    EXPECT_TRUE(FindProtocolClass(ProtocolTypeXTCI));
    EXPECT_NO_THROW(RegisterXTCIProtocol());
    EXPECT_THROW(FindProtocolClass(SlotType), EAppException);
    // Only the first class of a type counts.
    RegisterProtocolOnce(SlotType, [] { return std::make_unique<TSlotProtocol>(); });
    RegisterProtocolOnce(SlotType, [] { return std::make_unique<TProtocol>(); });
    slotRegistered = true;
    // The second registration offered a plain TProtocol, so the successful cast proves that the
    // first class was kept.
    EXPECT_TRUE(dynamic_cast<TSlotProtocol*>(CreateProtocol(SlotType, "de", "de_DE", 7, ExchangeData()).get()));
}

TEST(ProtocolRegistry, UnknownTypesAreNotImplemented) {
    RegisterSlotProtocol();
    EXPECT_TRUE(FindProtocolClass(SlotType));
    try {
        FindProtocolClass(1);
        FAIL();
    } catch (const EAppException& e) {
        // The lookup reports just the number of the type, while CreateProtocol replaces it with a
        // fixed sentence.
        EXPECT_EQ(e.Message, "1");
    }
    EXPECT_EQ(CreationError(1), "Invalid protocol type. Protocol is not implemented!");
    EXPECT_EQ(CreationError(255), "Invalid protocol type. Protocol is not implemented!");
    // Unlike RegisterProtocolOnce, this call treats a type that is already taken as an error.
    EXPECT_THROW(RegisterProtocol(SlotType, [] { return std::make_unique<TProtocol>(); }), EStringListError);
}

TEST(ProtocolRegistry, CreationWiresSettingsAndExchangeData) {
    RegisterSlotProtocol();
    auto protocol = CreateProtocol(SlotType, "de", "de_DE", 7, ExchangeData());
    ASSERT_TRUE(dynamic_cast<TSlotProtocol*>(protocol.get()));
    EXPECT_EQ(protocol->LanguageCode, "de");
    EXPECT_EQ(protocol->Locale, "de_DE");
    EXPECT_EQ(protocol->PriceCheckDays, 7);
    EXPECT_FALSE(protocol->Cancelled);
    // The document passed in was a temporary, so the protocol must hold the exchange data itself.
    ASSERT_TRUE(protocol->XChgDocument);
    EXPECT_EQ(protocol->XChgDocument->DocumentElement().Name(), "x");
    EXPECT_EQ(protocol->HTTPClient, nullptr);
}

TEST(ProtocolBase, TheCancelFlagIsSharedSafelyBetweenThreads) {
    // Set by the main thread, read by the order thread while it runs.
    static_assert(std::is_same_v<decltype(TProtocol::Cancelled), std::atomic<bool>>);
    TSlotProtocol protocol;
    std::atomic<bool> started{false};
    std::thread order([&] {
        started = true;
        while (!protocol.Cancelled.load()) std::this_thread::yield();
    });
    while (!started) std::this_thread::yield();
    protocol.Cancelled = true;
    order.join();
    EXPECT_TRUE(protocol.Cancelled);
}

TEST(ProtocolRegistry, AFailingConstructorIsReported) {
    RegisterSlotProtocol();
    // A constructor that throws and one that returns null must end in the same message. Both types
    // stay registered afterwards, so no other test may count on 3 or 4 being unknown.
    RegisterProtocolOnce(3, []() -> std::unique_ptr<TProtocol> { throw std::runtime_error("no memory"); });
    RegisterProtocolOnce(4, []() -> std::unique_ptr<TProtocol> { return nullptr; });
    EXPECT_EQ(CreationError(3), "Error creating protocol!");
    EXPECT_EQ(CreationError(4), "Error creating protocol!");
}

TEST(ProtocolBase, OperationsLeftOutRaiseADefinedError) {
    TSlotProtocol protocol;
    TUVOOrder order;
    EXPECT_TRUE(protocol.HasShippingAddress(order));
    try {
        protocol.RecalculateCart(order);
        FAIL();
    } catch (const EUVOException& e) {
        EXPECT_EQ(e.Error.Code, 2);
        EXPECT_EQ(e.Error.Location, "Protocol.TProtocol.RecalculateCart");
        EXPECT_EQ(e.Error.Detail, "Abstract Error");
    }
    TXchgList list;
    EXPECT_THROW(protocol.UpdateProducts(list, false, "prints"), EUVOException);
    EXPECT_THROW(protocol.HasDiscountLevels(""), EUVOException);
    // The error is also kept as the last error record, and the latest one counts:
    // HasDiscountLevels, not the UpdateProducts call before it.
    EXPECT_EQ(GetLastErrorRecord().Location, "Protocol.TProtocol.HasDiscountLevels");
}

}  // namespace
