#pragma once
// Shared helpers of the skinned UI tests: a registry reset to its start state
// and a prompt that records what it was asked and answers as told.
#include "ui/XVConsts.h"
#include "ui/XVTypes.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <string>
#include <vector>

class StyleRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearAllStyles();
        ResetButtonStateIDs();
        PromptEnabled() = true;
        ReportMissingStyles() = false;
        SetStylePromptHandler([this](const std::string& text) {
            prompts.push_back(text);
            return answer;
        });
        SetStyleMessageHandler([this](const std::string& text, const std::string& caption) {
            messages.push_back(caption + ": " + text);
        });
    }
    void TearDown() override {
        ClearAllStyles();
        ResetButtonStateIDs();
        PromptEnabled() = true;
        ReportMissingStyles() = false;
        SetStylePromptHandler(nullptr);
        SetStyleMessageHandler(nullptr);
    }

    TPromptAnswer answer = TPromptAnswer::Yes;
    std::vector<std::string> prompts;
    std::vector<std::string> messages;
};

// The prompt's text without the question it appends.
inline std::string PromptMessage(const std::string& text) {
    const auto pos = text.find("\r\n Ignore this error");
    return pos == std::string::npos ? text : text.substr(0, pos);
}

inline std::string EncodeImage(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}
