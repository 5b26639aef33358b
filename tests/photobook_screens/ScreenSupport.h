#pragma once
// An application object on a copy of the sample data folder for the photo-book
// screen: the message boxes, the pages asked for and the books put into the cart
// are recorded; the box answers come from a script.
#include "app/Application.h"
#include "app/Navigation.h"
#include "photobook/PhotoBookData.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pbscreen {

class ScreenFixture {
public:
    ScreenFixture();
    ~ScreenFixture();

    TUVOApp& App() { return *app_; }
    // The photo-book data of a new book of the product.
    static void NewBook(const std::string& productId);
    // Runs the event loop for a while (pictures, queued clicks).
    static void Spin(int ms);
    // A JPEG of that size in the test's folder.
    std::string Picture(const std::string& name, int width, int height);

    std::vector<std::string> Pages;
    std::vector<std::string> Boxes;
    std::deque<int> Answers;  // the box answers (1 OK when used up)
    int BooksIntoCart = 0;
    std::filesystem::path ProgramFolder;

private:
    std::unique_ptr<TUVOApp> app_;
};

// Runs the event loop until done() holds; false when ms milliseconds pass first.
bool SpinUntil(const std::function<bool()>& done, int ms = 10000);

}  // namespace pbscreen
