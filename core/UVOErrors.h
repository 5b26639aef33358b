#pragma once
// The one error record of the system and the one exception class that carries it.
#include "core/SysUtils.h"
#include "platform/base/Types.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

struct TUVOError {
    int32_t Code = 0;      // 0: no error
    std::string Location;  // unit, class and method joined by dots
    std::string Detail;    // as a rule the causing exception's message, or a server code
    std::string Extra;     // as a rule the causing exception's class name

    bool operator==(const TUVOError&) const = default;
};

extern const TUVOError ErrorNone;     // code 0
extern const TUVOError ErrorPending;  // code -1: a request still running
extern const TUVOError ErrorGeneral;  // code 1

// The buttons of the message box, in the order of their ordinal values.
enum class TAppMsgDlgBtn : uint8_t {
    bYes, bNo, bOK, bCancel, bAbort, bRetry, bIgnore, bAll, bNoToAll, bYesToAll,
    bHelp, bSave, bNotSave, bClose, bNext, bUpdate, bSkip
};

struct TErrorMsgParams {
    std::vector<TAppMsgDlgBtn> Buttons;
    std::string Text;
};

// Asks the main window to show an error dialog.
constexpr unsigned WM_ShowErrorDialog = 1398;

class EUVOException : public Exception {
public:
    EUVOException(int32_t code, const std::string& location, const std::string& detail = {},
                  const std::string& extra = {});
    static EUVOException CreateFromError(const TUVOError& error);
    // Wraps a caught exception with a new place: our own keep code, detail and
    // extra; communication failures become code 40; anything else code 2.
    static EUVOException CreateFromException(const std::exception& e, const std::string& location);

    const char* ClassName() const noexcept override { return "EUVOException"; }

    TUVOError Error;

private:
    explicit EUVOException(const TUVOError& error);
};

void MakeError(int32_t code, const std::string& location, const std::string& detail,
               const std::string& extra, TUVOError& error);
bool IsError(const TUVOError& error);
// MakeError, then the record becomes the last error and is written to the report log.
void SetError(int32_t code, const std::string& location, const std::string& detail,
              const std::string& extra, TUVOError& error);
// The non-raising counterpart of CreateFromException: only our own exceptions
// keep their code, every other one becomes code 2.
void ExceptionToError(const std::exception& e, const std::string& location, TUVOError& error);
// The same for the exception being handled in a catch (...) block.
void CurrentExceptionToError(const std::string& location, TUVOError& error);

void GetLastErrorRecord(TUVOError& error);
TUVOError GetLastErrorRecord();
// Counts the records stored as the last error: a caller compares it before and
// after a call to learn whether that call recorded one.
uint64_t LastErrorSerial();

std::string ErrorCodeToText(int32_t code);
std::string ErrorToText(const TUVOError& error);
std::string FormatErrorMessage(const TUVOError& error, bool verbose);
// Why a file of the customer's (a cart, a book, an order's resume record) could not be
// read, in the program's words: the system refused to read it, or its content is
// damaged. The record's own text (a parser's, a converter's) belongs in the report
// log, where recording the error put it, and never in the box.
std::string FileReadFailureText(const TUVOError& error);

// The error dialog. Until a window and a sender are set every request returns 0
// (the error is still logged). The sender delivers message 1398 synchronously to
// the window and returns the modal result; the parameters go with each request.
using TErrorDialogSender =
    std::function<int(platform::WindowHandle window, int32_t code, const TErrorMsgParams& params)>;
void SetErrorDialogWindow(platform::WindowHandle handle);
void SetErrorDialogSender(TErrorDialogSender sender);
int ShowErrorDialog(const TUVOError& error, const std::string& text,
                    std::initializer_list<TAppMsgDlgBtn> buttons);
int ShowErrorDialog(const TUVOError& error, const std::string& text,
                    const std::vector<TAppMsgDlgBtn>& buttons);
int ShowError(const TUVOError& error);
