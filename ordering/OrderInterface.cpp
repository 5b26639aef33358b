/*
 * Runs the order protocol's server requests in worker threads and brings their outcomes back to
 * the caller. A request method builds a thread object holding copies of its input and passes it to
 * Start, which lists it and lets it run. Execute turns the outcome of DoWork into an error record;
 * ThreadTerminated then takes the thread off the list, hands over its result and picks the handler
 * to call. Start, Cancel and ThreadTerminated share the running list, the protocol's Cancelled
 * flag and batchDone_. The exchange document must be loaded before the protocol is created, and
 * the workers must end before the protocol goes.
 */
#include "ordering/OrderInterface.h"

#include "core/DebugUtils.h"
#include "core/NameLists.h"
#include "core/StringUtils.h"
#include "ordering/AppHooks.h"
#include "ordering/HttpClient.h"
#include "photobook/ProductItem.h"
#include "pictures/ImageUtils.h"
#include "platform/messages/Messages.h"
#include "ui/XVResource.h"

namespace {

// Start of a worker's name; the operation follows, as in "TUVOOrderInterface.UserLogin".
constexpr const char* ThreadPrefix = "TUVOOrderInterface.";
constexpr const char* Unit = "UVOOrderInterface.TUVOOrderInterface.";

// A thread whose result is a copy of one caller's record or list.
template <class T>
class TOIResultThread : public TOIThread {
public:
    // The copy is taken when the request is made, so later changes to the caller's record do not
    // reach the worker. Only the address of the target is kept: the record must stay alive until
    // the request has ended or been cancelled.
    TOIResultThread(std::string name, T& target) : TOIThread(std::move(name)), Target(&target), Own(target) {}
    // Replaces the whole target, so changes the caller made to it while the request ran are lost.
    void Handover() override { *Target = Own; }

protected:
    T* Target;  // the caller's; touched on the main thread only
    T Own;
};

// A list request starts from an empty list of its own.
template <class T>
class TOIListThread : public TOIResultThread<T> {
public:
    // Clears only the copy. The caller's list keeps its old entries until Handover, and so
    // survives a failed or cancelled request unchanged.
    TOIListThread(std::string name, T& target) : TOIResultThread<T>(std::move(name), target) { this->Own.clear(); }
};

}  // namespace

class TOILoginThread : public TOIResultThread<TUVOUser> {
public:
    using TOIResultThread::TOIResultThread;
    // The login comes first, then the user's data are read into the same record. An exception from
    // either call skips LoggedIn, and as HandsOver wants code 0, the caller's record then stays as
    // it was.
    void DoWork() override {
        Protocol->UserLogin(Own.Email, Own.Password);
        Protocol->GetUserData(Own);
        Own.LoggedIn = true;
    }
};

class TOIUserRegistrationThread : public TOIResultThread<TUVOUser> {
public:
    using TOIResultThread::TOIResultThread;
    // Logs in with the e-mail and password just registered, so that one request ends with a
    // logged-in user. If a step after the registration fails, the caller sees an error and an
    // unchanged record, although the registration call had already returned.
    void DoWork() override {
        Protocol->UserRegistration(Own);
        Protocol->UserLogin(Own.Email, Own.Password);
        Protocol->GetUserData(Own);
        Own.LoggedIn = true;
    }
};

class TOIUpdateUserDataThread : public TOIThread {
public:
    // Nothing comes back from this request, so it derives from TOIThread directly and keeps a copy
    // instead of a pointer to the caller's record.
    TOIUpdateUserDataThread(std::string name, const TUVOUser& user) : TOIThread(std::move(name)), User(user) {}
    void DoWork() override { Protocol->UpdateUserData(User); }

private:
    TUVOUser User;
};

class TOIGetCountryListThread : public TOIListThread<TUVOCountryList> {
public:
    using TOIListThread::TOIListThread;
    void DoWork() override { Protocol->GetCountryList(Own); }
};

class TOIGetPickupStoreListThread : public TOIListThread<TUVOPickupStoreList> {
public:
    TOIGetPickupStoreListThread(std::string name, TUVOPickupStoreList& list, std::string zip, std::string city)
        : TOIListThread(std::move(name), list), Zip(std::move(zip)), City(std::move(city)) {}
    void DoWork() override { Protocol->GetPickupStoreList(Own, Zip, City); }

private:
    std::string Zip;
    std::string City;
};

class TOIGetPaymentInfoListThread : public TOIListThread<TUVOPaymentInfoList> {
public:
    using TOIListThread::TOIListThread;
    void DoWork() override { Protocol->GetPaymentInfoList(Own); }
};

class TOIGetCreditCardTypeListThread : public TOIListThread<TUVOCreditCardTypeList> {
public:
    using TOIListThread::TOIListThread;
    void DoWork() override { Protocol->GetCreditCardTypeList(Own); }
};

class TOICheckCouponThread : public TOIResultThread<TUVOCoupon> {
public:
    using TOIResultThread::TOIResultThread;
    void DoWork() override { Protocol->CheckCoupon(Own); }
};

class TOIOrderThread : public TOIResultThread<TUVOOrder> {
public:
    TOIOrderThread(std::string name, TUVOOrder& order, bool online, bool offline)
        : TOIResultThread(std::move(name), order), Online(online), Offline(offline) {}
    // Online is tested first and Offline counts only without it; with neither set, the CD order is
    // created online.
    void DoWork() override {
        // Replaces the pending code, which HandsOver takes as the sign that the work never began.
        Error = ErrorNone;
        if (Online)
            Protocol->CreateOnlineOrder(Own);
        else if (Offline)
            Protocol->CreateCDOrderOffline(Own);
        else
            Protocol->CreateCDOrderOnline(Own);
    }
    // An order that got part way carries its folder and numbers back as well.
    bool HandsOver() const override { return Error.Code != ErrorPending.Code; }
    // The thread's copy of the payment data goes with the thread.
    ~TOIOrderThread() override { WipePaymentData(Own); }

private:
    bool Online;
    bool Offline;
};

class TOIResumeOnlineOrderThread : public TOIResultThread<TUVOOrder> {
public:
    TOIResumeOnlineOrderThread(std::string name, TUVOOrder& order, std::shared_ptr<TUVOOrderResume> resume)
        : TOIResultThread(std::move(name), order), ResumeRecord(std::move(resume)) {}
    // A missing record is raised here, in the worker, so that Execute turns it into the request's
    // error and the caller hears of it through the handler.
    void DoWork() override {
        if (!ResumeRecord)
            throw EUVOException(2, "UVOOrderInterface.TOIResumeOnlineOrderThread.DoWork", "no upload to resume");
        Protocol->ResumeOnlineOrderCreation(Own, ResumeRecord);
    }
    // As for a new order, a failed resume still hands back what the order has gained; only a
    // thread that never ran its work hands over nothing.
    bool HandsOver() const override { return Error.Code != ErrorPending.Code; }
    ~TOIResumeOnlineOrderThread() override { WipePaymentData(Own); }

private:
    std::shared_ptr<TUVOOrderResume> ResumeRecord;
};

class TOIQueryOrderStateThread : public TOIResultThread<TLabOrderAnswer> {
public:
    TOIQueryOrderStateThread(std::string name, TLabOrderAnswer& answer, std::shared_ptr<const TUVOOrderResume> resume)
        : TOIResultThread(std::move(name), answer), ResumeRecord(std::move(resume)) {}
    // Starts from an empty answer, so nothing the caller's record held before can pass for a
    // reply. Without a resume record the request succeeds with that empty answer.
    void DoWork() override {
        Own = {};
        if (ResumeRecord)
            Own = Protocol->QueryOrderState(*ResumeRecord);
    }

private:
    std::shared_ptr<const TUVOOrderResume> ResumeRecord;
};

class TOIGetUserSecurityQuestionThread : public TOIResultThread<TUVOUser> {
public:
    using TOIResultThread::TOIResultThread;
    // The copied user record serves as both question and answer: the protocol gets it with the
    // caller's values and the whole record is handed back.
    void DoWork() override { Protocol->GetUserSecurityQuestion(Own); }
};

class TOIRequestNewUserPasswordThread : public TOIThread {
public:
    TOIRequestNewUserPasswordThread(std::string name, std::string login, std::string answer)
        : TOIThread(std::move(name)), Login(std::move(login)), Answer(std::move(answer)) {}
    void DoWork() override { Protocol->RequestNewUserPassword(Login, Answer); }

private:
    std::string Login;
    std::string Answer;
};

class TOIGetProductListThread : public TOIThread {
public:
    // The constructor runs in the thread that makes the request, so the exchange document is read
    // there and the worker touches only Entries. Reporting is off because LoadXChg has already
    // reported a bad entry of this document.
    TOIGetProductListThread(std::string name, TUVOOrderInterface& owner, TProductItemList& products, bool download,
                            std::string groupId)
        : TOIThread(std::move(name)), Owner(&owner), Products(&products), Download(download),
          GroupId(std::move(groupId)) {
        // The update works on entries of its own, read from the exchange data.
        LoadExchangeEntries(owner.ExchangeDocument(), Entries, false);
    }
    void DoWork() override { Protocol->UpdateProducts(Entries, Download, GroupId); }
    // Moves the entries out, so it must run only once per thread; a second call would install an
    // emptied list.
    void Handover() override { Owner->TakeExchangeList(std::move(Entries), *Products); }

private:
    TUVOOrderInterface* Owner;
    TProductItemList* Products;
    bool Download;
    std::string GroupId;
    TXchgList Entries;
};

// A thread terminated before it starts leaves at once and keeps ErrorPending, which tells it apart
// from a success or a failed request.
void TOIThread::Execute() {
    if (Terminated())
        return;
    try {
        DoWork();
        Error = ErrorNone;
    } catch (...) {
        // Foreign exceptions as well: every failure reaches the handler.
        CurrentExceptionToError("UVOOrderInterface.TOIThread.Execute", Error);
    }
    // Reached after success and failure alike, since the exceptions of DoWork are caught above.
    if (TImageUtils* utils = GetImageUtils())
        utils->EndThreadUse();
}

// Keeps the entries in document order and stops at the first bad one. With two good entries and a
// third without "type", the list ends up with two and the report names entry 3, the list size plus
// one. Children with other names are skipped and not counted.
void LoadExchangeEntries(const platform::xml::Document& document, TXchgList& list, bool report) {
    list.clear();
    const auto root = document.DocumentElement();
    if (!root)
        return;
    for (const auto& element : root.ChildElements()) {
        if (!SameText(element.Name(), "xchg"))
            continue;
        try {
            auto type = element.Attribute("type");
            if (!type)
                throw EAppException(100, 3, "\"type\" not defined for xchg");
            TXchgClass cls = FindXchgClass(*type);
            if (!cls)
                throw EAppException(100, 3, "unknown kind of xchg: " + *type);
            auto entry = cls();
            entry->LoadFromXML(element);
            // Added only after LoadFromXML has returned, so a half-read entry never gets into the
            // list.
            list.push_back(std::move(entry));
        } catch (const std::exception& e) {
            if (report)
                WriteReport(std::string(Unit) + "LoadXChg: the exchange data end at entry " +
                            std::to_string(list.size() + 1) + " (\"" + element.Attribute("id").value_or("") +
                            "\"): " + e.what());
            // Ends the whole load instead of going on to the next element; the entries already in
            // the list stay.
            return;
        }
    }
}

TUVOOrderInterface::TUVOOrderInterface(uint8_t protocolType, const std::string& languageCode,
                                       const std::string& locale, int32_t priceCheckDays, TResourceReader resources)
    : resources_(resources ? std::move(resources) : ResourceManagerReader(ResourceManager())),
      alive_(std::make_shared<std::atomic<TUVOOrderInterface*>>(this)) {
    // 1. - 2.
    CancelDone = nullptr;
    // Must come before CreateProtocol, which is given the document. LoadXChg raises when there is
    // none, so the dereference below always finds one.
    LoadXChg();
    // 3. - 4.
    httpClient_ = &GetINA();
    // 5. - 8.
    protocol_ = CreateProtocol(protocolType, languageCode, locale, priceCheckDays, *exchangeDocument_);
    protocolType_ = protocolType;
    // 9.
    protocol_->HTTPClient = httpClient_;
    // Captures the shared alive_ cell and not this: a copy of the function that outlives the
    // interface then finds a null pointer and does nothing.
    protocol_->CancelMethod = [alive = alive_] {
        if (TUVOOrderInterface* self = alive->load())
            self->Cancel();
    };
}

// Works on a copy of the running list, so that the lock is not held while connections are dropped
// and threads are waited for. Suspended threads are left out of the wait, since they would never
// reach their end.
TUVOOrderInterface::~TUVOOrderInterface() {
    alive_->store(nullptr);
    std::vector<std::shared_ptr<TOIThread>> running;
    {
        std::lock_guard lock(threadLock_);
        running = running_;
    }
    if (running.empty())
        return;
    // Set before the connections go, so that a worker whose connection breaks already finds the
    // cancel.
    protocol_->Cancelled = true;
    for (const auto& thread : running) {
        // The terminate handler holds a plain pointer to this object and must not be called once
        // it is gone.
        thread->ClearOnTerminate();
        thread->OnDone = nullptr;
        thread->Deliver = false;
    }
    // A failure to disconnect must neither leave the destructor nor keep it from waiting below.
    try {
        httpClient_->DisconnectAll();
    } catch (const std::exception&) {
    }
    // The protocol goes with this object: no thread may still use it.
    for (const auto& thread : running)
        if (!thread->Suspended())
            thread->WaitFor();
}

void TUVOOrderInterface::LoadXChg() {
    // Without a new document the earlier one stays. Only a first load that finds nothing has none
    // to fall back on and raises.
    if (auto document = ReadXChgDocument(resources_))
        exchangeDocument_ = std::move(document);
    if (!exchangeDocument_)
        throw Exception("could not read from Xchg.dat");
    TXchgList list;
    LoadExchangeEntries(*exchangeDocument_, list, true);
    ReplaceExchangeList(std::move(list));
}

// Products point straight at entries of the list, so a replaced list is kept until the interface
// goes instead of being freed. An empty list has no entries to point at and is not kept.
void TUVOOrderInterface::ReplaceExchangeList(TXchgList list) {
    if (!exchangeList_.empty())
        retiredLists_.push_back(std::move(exchangeList_));
    exchangeList_ = std::move(list);
}

// Installs the list first, so that the pointers set here refer to entries the interface owns. An
// entry without a matching product is passed over; a product without a new entry keeps its
// Article, which may lie in a retired list.
void TUVOOrderInterface::TakeExchangeList(TXchgList list, TProductItemList& products) {
    ReplaceExchangeList(std::move(list));
    for (const auto& entry : exchangeList_) {
        TProductItem* item = nullptr;
        if (products.FindById(entry->Id, item) && item)
            item->Article = entry.get();
    }
}

template <class T, class... Args>
std::shared_ptr<T> TUVOOrderInterface::MakeThread(TOIDoneHandler done, Args&&... args) {
    // The thread is created without running yet, so Protocol and OnDone are set before DoWork can
    // need them.
    auto thread = TUVOThread::Create<T>(true, std::forward<Args>(args)...);
    thread->Protocol = protocol_.get();
    thread->OnDone = std::move(done);
    return thread;
}

// Gives the handler a plain pointer, because a shared one would make the thread keep itself alive.
// running_ holds the thread until ThreadTerminated takes it off.
void TUVOOrderInterface::Track(const std::shared_ptr<TOIThread>& thread) {
    TOIThread* raw = thread.get();
    thread->SetOnTerminate([this, raw] { ThreadTerminated(raw); });
    std::lock_guard lock(threadLock_);
    running_.push_back(thread);
}

// The lock is released before Track, which takes the same non-recursive mutex. Track comes before
// Resume, so that even a very short request is on the list and has its terminate handler when it
// ends.
void TUVOOrderInterface::Start(const std::shared_ptr<TOIThread>& thread) {
    {
        // The first request after a cancelled one has wound down starts uncancelled;
        // while cancelled ones still end, their completion must see the flag.
        std::lock_guard lock(threadLock_);
        if (running_.empty())
            protocol_->Cancelled = false;
    }
    Track(thread);
    thread->Resume();
}

// Ends one request, in this order: off the list, result handed over, error recorded, then at most
// one of the batch handler and the thread's own handler.
void TUVOOrderInterface::ThreadTerminated(TOIThread* thread) {
    // 1. Off the list; the thread itself lives until its end handling is over.
    std::shared_ptr<TOIThread> keep;
    bool anyRunning;
    {
        std::lock_guard lock(threadLock_);
        for (auto it = running_.begin(); it != running_.end(); ++it)
            if (it->get() == thread) {
                keep = *it;
                running_.erase(it);
                break;
            }
        // Taken after the removal, so it is false for the last request to end.
        anyRunning = !running_.empty();
    }
    // Deliver is false after a cancel, so a result that still arrived is dropped. An exception
    // during Handover becomes the request's error before LastError is copied, and the handler
    // therefore sees it.
    if (thread->Deliver && thread->HandsOver()) {
        try {
            thread->Handover();
        } catch (...) {
            CurrentExceptionToError(std::string(Unit) + "ThreadTerminate", thread->Error);
        }
    }
    // 2.
    LastError = thread->Error;
    try {
        // 3.
        if (LastError.Code != 0 || !anyRunning) {
            if (LastError.Code != 0)
                OrderNotifyApp(OrderNotify::Done, {}, 0, {});
            if (batchDone_) {
                // Taken out of the member before the call, so that it runs once and may itself
                // start a new batch without having its new handler cleared afterwards.
                TOIDoneHandler batch = std::move(batchDone_);
                batchDone_ = nullptr;
                TUVOError error = LastError;
                batch(error);
                // Leaves out the thread's own handler and the status post below.
                return;
            }
        }
        // 4.
        if (thread->OnDone) {
            // The handler gets a copy it may change; LastError keeps the outcome of the request.
            TUVOError error = thread->Error;
            TOIDoneHandler done = thread->OnDone;
            done(error);
        }
        // 5. A request the handler started at once (a Retry of the upload) keeps the
        // upload window; the last request to end closes it.
        if (RunningCount() == 0)
            OrderPostAppStatus(1);
    } catch (...) {
        // An exception from a handler stops here and does not reach the thread's end handling. The
        // error is local, so LastError still tells how the request ended.
        TUVOError error;
        CurrentExceptionToError(std::string(Unit) + "ThreadTerminate", error);
    }
}

// The pattern of the request operations: a failure of the work is not raised here but comes to the
// handler as an error code.
void TUVOOrderInterface::UserLogin(TUVOUser& user, TOIDoneHandler done) {
    Start(MakeThread<TOILoginThread>(std::move(done), std::string(ThreadPrefix) + "UserLogin", user));
}

void TUVOOrderInterface::UserRegistration(TUVOUser& user, TOIDoneHandler done) {
    Start(MakeThread<TOIUserRegistrationThread>(std::move(done), std::string(ThreadPrefix) + "UserRegistration",
                                                user));
}

void TUVOOrderInterface::UpdateUserData(const TUVOUser& user, TOIDoneHandler done) {
    Start(MakeThread<TOIUpdateUserDataThread>(std::move(done), std::string(ThreadPrefix) + "UpdateUserData", user));
}

void TUVOOrderInterface::GetCountryList(TUVOCountryList& list, TOIDoneHandler done) {
    Start(MakeThread<TOIGetCountryListThread>(std::move(done), std::string(ThreadPrefix) + "GetCountryList", list));
}

// The zip code and city are copied into the thread, so only the list has to outlive the call.
void TUVOOrderInterface::GetPickupStoreList(TUVOPickupStoreList& list, const std::string& zip,
                                            const std::string& city, TOIDoneHandler done) {
    Start(MakeThread<TOIGetPickupStoreListThread>(std::move(done), std::string(ThreadPrefix) + "GetPickupStoreList",
                                                  list, zip, city));
}

void TUVOOrderInterface::GetPaymentInfoList(TUVOPaymentInfoList& list, TOIDoneHandler done) {
    Start(MakeThread<TOIGetPaymentInfoListThread>(std::move(done), std::string(ThreadPrefix) + "GetPaymentInfoList",
                                                  list));
}

void TUVOOrderInterface::GetCreditCardTypeList(TUVOCreditCardTypeList& list, TOIDoneHandler done) {
    Start(MakeThread<TOIGetCreditCardTypeListThread>(std::move(done),
                                                     std::string(ThreadPrefix) + "GetCreditCardTypeList", list));
}

void TUVOOrderInterface::CheckCoupon(TUVOCoupon& coupon, TOIDoneHandler done) {
    Start(MakeThread<TOICheckCouponThread>(std::move(done), std::string(ThreadPrefix) + "CheckCoupon", coupon));
}

void TUVOOrderInterface::CreateOnlineOrder(TUVOOrder& order, TOIDoneHandler done) {
    Start(MakeThread<TOIOrderThread>(std::move(done), std::string(ThreadPrefix) + "CreateOnlineOrder", order, true,
                                     false));
}

// Both flags false select the CD order that is created online.
void TUVOOrderInterface::CreateCDOrderOnline(TUVOOrder& order, TOIDoneHandler done) {
    Start(MakeThread<TOIOrderThread>(std::move(done), std::string(ThreadPrefix) + "CreateCDOrderOnline", order,
                                     false, false));
}

void TUVOOrderInterface::CreateCDOrderOffline(TUVOOrder& order, TOIDoneHandler done) {
    Start(MakeThread<TOIOrderThread>(std::move(done), std::string(ThreadPrefix) + "CreateCDOrderOffline", order,
                                     false, true));
}

// A null resume record still starts a thread; the failure then arrives through the handler.
void TUVOOrderInterface::ResumeOnlineOrderCreation(const std::shared_ptr<TUVOOrderResume>& resume, TUVOOrder& order,
                                                   TOIDoneHandler done) {
    Start(MakeThread<TOIResumeOnlineOrderThread>(std::move(done),
                                                 std::string(ThreadPrefix) + "ResumeOnlineOrderCreation", order,
                                                 resume));
}

void TUVOOrderInterface::QueryOrderState(const std::shared_ptr<const TUVOOrderResume>& resume, TLabOrderAnswer& answer,
                                         TOIDoneHandler done) {
    Start(MakeThread<TOIQueryOrderStateThread>(std::move(done), std::string(ThreadPrefix) + "QueryOrderState", answer,
                                               resume));
}

void TUVOOrderInterface::GetUserSecurityQuestion(TUVOUser& user, TOIDoneHandler done) {
    Start(MakeThread<TOIGetUserSecurityQuestionThread>(std::move(done),
                                                       std::string(ThreadPrefix) + "GetUserSecurityQuestion", user));
}

void TUVOOrderInterface::RequestNewUserPassword(const std::string& login, const std::string& answer,
                                                TOIDoneHandler done) {
    Start(MakeThread<TOIRequestNewUserPasswordThread>(std::move(done),
                                                      std::string(ThreadPrefix) + "RequestNewUserPassword", login,
                                                      answer));
}

// Without async neither the handler nor groupId is used: the outcome is the return or an
// exception.
void TUVOOrderInterface::UpdateProducts(TProductItemList& products, bool async, TOIDoneHandler done,
                                        const std::string& groupId) {
    if (!async) {
        UpdateProductsSync(products);
        return;
    }
    Start(MakeThread<TOIGetProductListThread>(std::move(done), std::string(ThreadPrefix) + "UpdateProducts", *this,
                                              products, true, groupId));
}

// Does the update and the handover directly, before the thread is tracked. An exception therefore
// leaves neither a listed thread nor a changed exchange list after a failed DoWork.
void TUVOOrderInterface::UpdateProductsSync(TProductItemList& products) {
    auto thread =
        MakeThread<TOIGetProductListThread>(nullptr, std::string(ThreadPrefix) + "UpdateProducts", *this, products,
                                            false, std::string());
    // A failure reaches the caller; the thread is dropped without running.
    thread->DoWork();
    thread->Handover();
    // The thread then ends without work; its end handling still runs.
    Track(thread);
    // Must come before Resume, so that Execute returns without a second update. Error is then
    // still pending and HandsOver false, which keeps ThreadTerminated from handing over the
    // already moved entries.
    thread->Terminate();
    thread->Resume();
}

void TUVOOrderInterface::GetOrderLists(TUVOCountryList& countries, TUVOPaymentInfoList& payments,
                                       TUVOCreditCardTypeList& cardTypes, TProductItemList& products,
                                       const std::string& groupId, TOIDoneHandler done) {
    // One running request is let through, two or more are not. The refusal leaves batchDone_
    // alone, so a batch under way keeps its handler. Without a handler the call simply does
    // nothing.
    if (RunningCount() > 1) {
        if (done) {
            TUVOError error;
            SetError(BusyErrorCode, std::string(Unit) + "GetOrderLists", "other requests are still running", {},
                     error);
            // Like every completion: on the main thread, after the caller has returned.
            platform::messages::PostToMainThread([done = std::move(done), error]() mutable { done(error); });
        }
        return;
    }
    // Set before the first start. The requests get no handlers of their own, as ThreadTerminated
    // reports them through batchDone_. Since that runs on the main thread, a quick first request
    // cannot be taken for the last one while the others are still being started here.
    batchDone_ = std::move(done);
    GetCountryList(countries, nullptr);
    GetPaymentInfoList(payments, nullptr);
    GetCreditCardTypeList(cardTypes, nullptr);
    Start(MakeThread<TOIGetProductListThread>(nullptr, std::string(ThreadPrefix) + "UpdateProducts", *this, products,
                                              true, groupId));
}

// The pass-through calls start no thread and leave LastError alone; an exception from the protocol
// goes straight to the caller.
void TUVOOrderInterface::CalculateCart(TUVOOrder& order) { protocol_->CalculateCart(order); }
void TUVOOrderInterface::RecalculateCart(TUVOOrder& order) { protocol_->RecalculateCart(order); }

void TUVOOrderInterface::CheckCartMix(const TCartItemList& cart, const TCartItemData* newItem,
                                      std::string& message) {
    protocol_->CheckCartMix(cart, newItem, message);
}

void TUVOOrderInterface::GetUpsellingHint(const TCartItemList& cart, std::string& hint) {
    protocol_->GetUpsellingHint(cart, hint);
}

// Passes the current exchange list along, so the search follows the latest reload or update.
TProductItem* TUVOOrderInterface::FindProductByFormatId(const std::string& formatId, TProductItemList& products,
                                                        bool teaserOnly) {
    return protocol_->FindProductByFormatId(formatId, products, teaserOnly, exchangeList_);
}

void TUVOOrderInterface::GetPriceList(const TProductItem* product, TPriceList& prices) {
    protocol_->GetPriceList(product, prices);
}

void TUVOOrderInterface::GetHTMLPriceList(const TProductItemList& products, int32_t width, std::string& html,
                                          const std::string& priceListStyle) {
    protocol_->GetHTMLPriceList(products, width, html, priceListStyle);
}

void TUVOOrderInterface::SetExpoModeFolder(const std::string& folder) { protocol_->SetExpoModeFolder(folder); }

void TUVOOrderInterface::SetProgressCallback(std::function<void()> method) {
    // Copied before the original is moved to the protocol; the other order would store an emptied
    // function.
    cancelQuery_ = method;
    protocol_->CancelQueryMethod = std::move(method);
}

// Does not wait for the threads. They stay on the list until they end, so RunningCount still
// counts them and Start leaves the Cancelled flag set until the list is empty.
void TUVOOrderInterface::Cancel() {
    try {
        protocol_->Cancelled = true;
        bool anyRunning;
        {
            std::lock_guard lock(threadLock_);
            for (const auto& thread : running_) {
                thread->OnDone = nullptr;
                thread->Deliver = false;
            }
            // Read under the lock, together with the loop. If something runs, CancelDone also
            // takes the place of a batch handler still waiting, which is then not called.
            anyRunning = !running_.empty();
        }
        // With nothing running there is no end to report; a later request keeps its own handler.
        if (anyRunning)
            batchDone_ = CancelDone;
        // Called without the lock, which ending threads need to leave the list.
        httpClient_->DisconnectAll();
    } catch (...) {
        TUVOError error;
        CurrentExceptionToError(std::string(Unit) + "Cancel", error);
    }
    // Sent even when nothing was running or the disconnect failed.
    OrderNotifyApp(OrderNotify::Cancelled, {}, -1, {});
}

// Takes threadLock_ itself, so it must not be called while that lock is held.
int TUVOOrderInterface::RunningCount() {
    std::lock_guard lock(threadLock_);
    return static_cast<int>(running_.size());
}
