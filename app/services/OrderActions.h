#pragma once
// The codes of the application object's order actions: CurrentAction names the
// request that Retry repeats, NextAction what runs after its success.
#include <cstdint>
#include <string>

namespace orderaction {
// Current actions (the request).
inline constexpr int32_t StartRegistration = 100;   // country list
inline constexpr int32_t CheckCoupon = 101;
inline constexpr int32_t UserLogin = 102;
inline constexpr int32_t UserRegistration = 103;
inline constexpr int32_t OrderListsAfterLogin = 104;         // also a next action: save, then the order lists
inline constexpr int32_t OrderListsAfterRegistration = 105;  // also a next action: the order lists
inline constexpr int32_t UpdateUserData = 107;
inline constexpr int32_t SecurityQuestion = 116;
inline constexpr int32_t NewPassword = 119;
inline constexpr int32_t OnlineOrder = 109;
inline constexpr int32_t ResumeOrder = 120;
inline constexpr int32_t CDOrderOffline = 111;
inline constexpr int32_t ProductUpdate = 113;      // the product update after an online update
inline constexpr int32_t PickupStoreList = 121;    // the store search (so that Retry repeats it)
inline constexpr int32_t AskOrderState = 122;      // the lab asked about an order whose finish went out
inline constexpr int32_t AskPendingOrder = 123;    // the same before a new order, for an order kept earlier

// Next actions (what follows success).
inline constexpr int32_t ShowRegistration = 100;   // page 15
inline constexpr int32_t ShowLoginAfterCoupon = 101;  // page 13
inline constexpr int32_t ShowOverviewAfterLogin = 106;  // page 14 "AfterLogin"
inline constexpr int32_t CloseUserData = 108;      // page 30 "Close"
inline constexpr int32_t OpenForgotPassword = 117;  // page 27 "Open"
inline constexpr int32_t PasswordMailed = 118;     // page 27 "Close", then the notice
inline constexpr int32_t OrderSent = 112;          // page 24, the order folder deleted, the cart emptied
inline constexpr int32_t ShowCDBurnPage = 115;     // page 16
inline constexpr int32_t FinishUpdate = 114;       // the end of the online update run
inline constexpr int32_t FinishUpdateThenLogin = 126;  // the same, then the login
inline constexpr int32_t StoreListReady = 125;     // the current screen gets WM_StoreListReady
}  // namespace orderaction

// An order folder of this program: a "tmp_order_*" folder directly in the orders
// folder, reached through no link. Only such a folder is read or deleted.
bool IsOwnOrderFolder(const std::string& folder);
// Whether two texts name the same order folder (with or without the trailing "/").
bool SameOrderFolder(const std::string& a, const std::string& b);
