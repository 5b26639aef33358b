#pragma once
// Every error code the lab server answers with, in the head's "errorcode".
//
// A refusal of what the client sent uses the order server's own codes, each only
// for what it means to the client:
//   "2"    login failed: an unknown login or a wrong password, and a request that
//          needs a customer (the order requests, the account data) in a session
//          where no customer logged in
//   "3"    refused, without a code of its own: an unknown session, a key account the
//          lab does not serve, a request that does not read as its kind wants, a
//          declaration field the lab does not accept, an upload control or a finish
//          before the order allows it; the error text says what was wrong
//   "5"    invalid e-mail address (registration and account change)
//   "53"   no file left to upload (upload control)
//   "68"   a user with this e-mail address exists already
//   "70"   unknown coupon number (coupon check and declaration)
//   "72"   coupon already used
//   "80"   wrong answer to the security question
//   "81"   unknown user (security question and answer)
//   "601"  card type not supported: a "cc_brand" outside the card list
//   "613"  card data invalid: card number, validity or verification code not of their form
// Faults of the lab server itself get a code outside those of the order server:
//   "900"  the lab could not do what was asked (its storage or its own data failed,
//          a handler broke); the error text says what failed
#include <string>

namespace labserver {

inline constexpr const char* XtciLoginFailedCode = "2";
inline constexpr const char* XtciRefusedCode = "3";
inline constexpr const char* XtciInvalidEmailCode = "5";
inline constexpr const char* XtciNoFileLeftCode = "53";
inline constexpr const char* XtciUserExistsCode = "68";
inline constexpr const char* XtciUnknownCouponCode = "70";
inline constexpr const char* XtciCouponUsedCode = "72";
inline constexpr const char* XtciWrongAnswerCode = "80";
inline constexpr const char* XtciUnknownUserCode = "81";
inline constexpr const char* XtciCardTypeCode = "601";
inline constexpr const char* XtciCardDataCode = "613";

inline constexpr const char* XtciLabFaultCode = "900";

}  // namespace labserver
