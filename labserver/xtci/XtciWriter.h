#pragma once
// The lab server's writer of XTCI answers, on pugixml directly:
//   <?xml version="1.0" encoding="UTF-8"?>
//   <root>
//     <head><errorcode>..</errorcode><errortext>..</errortext></head>
//     <content>..</content>
//   </root>
#include <string>

namespace labserver {

// The answer's root for a request root: "login_request" gives "login_response".
std::string XtciAnswerRoot(const std::string& requestRoot);

// `content` is XML put inside "content" as it stands (several elements or none);
// it must be well-formed, else std::invalid_argument.
std::string WriteXtciAnswer(const std::string& root, const std::string& errorCode, const std::string& errorText,
                            const std::string& content = {});

}  // namespace labserver
