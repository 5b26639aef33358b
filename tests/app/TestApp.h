#pragma once
// An application object started on an empty data folder, for routines that read
// its settings, registry or message box; it records the message boxes shown.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TRecordedBox {
    std::string Title;
    std::string Text;
    uint8_t Kind = 0;
    int32_t Width = 0;
    int32_t Height = 0;
};

class TTestApp {
public:
    TTestApp();
    ~TTestApp();

    void SetSetting(const std::string& name, const std::string& value);
    void SetRegistryBool(const std::string& name, bool value);

    // Every message box shown; each answers the next of Answers (0 when used up).
    std::vector<TRecordedBox> Boxes;
    std::vector<int> Answers;

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
};
