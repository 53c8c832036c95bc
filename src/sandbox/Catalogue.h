#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

// What the sandbox sells and how its services behave, read from a JSON file (the format is in
// the readme).
struct Catalogue
{
    // What the lite product query answers for a product.
    enum class Answer {
        InStock,
        OutOfStock,
        PreOrder,
        InvalidAsin,
        NoAnswer, // HTTP 500 with an empty body, the connection closed: a failed query at once
        Busy,     // HTTP 503
        RobotCheck, // the product page is the robot check; the lite query says "not available"
    };

    // `answer` for the next `queries` queries of the product (0 on the last stretch: for ever).
    struct Stretch
    {
        Answer answer = Answer::InStock;
        int queries = 0;
    };

    enum class Button { Cart, PreOrder, None };

    struct Review
    {
        QString summary;
        QString content;
        int rating = 4;
    };

    struct Product
    {
        QString asin;
        QString title;
        int price = 0; // yen; 0: none shown
        bool soldByStore = true;
        Button button = Button::Cart;
        bool oneClick = true;
        bool adult = false;
        QString author;
        QString maker;
        std::vector<Stretch> availability; // never empty
        std::vector<Review> reviews;
    };

    struct Category
    {
        QString node;
        QString name;
        QString searchIndex; // what keyword searches in it name; empty: none given
        QStringList items;   // ASINs of `products`, best-selling first
        std::vector<Category> children;
    };

    QString email = QStringLiteral("demo@example.jp"); // the store's sign-in
    QString password = QStringLiteral("demo");
    QString makerVersion; // the maker's version file; empty: this build's version number
    // How the store's pages differ from the usual ones, for trying the program's guards.
    QString cartTitle;                  // the cart page's title; empty: the usual one
    std::map<QString, int> answerDelays; // milliseconds a store page (by path) takes to answer
    std::vector<Product> products;
    std::vector<Category> categories;

    const Product* product(const QString& asin) const;
    // The category with node id `node`, at any depth.
    const Category* category(const QString& node) const;
    // What the product's query number `query` (from 1) answers.
    static Answer answerFor(const Product& product, int query);

    // Throws CatalogueError naming the file, the place in it and what is wrong.
    static Catalogue load(const QString& path);
    static Catalogue parse(const QByteArray& json, const QString& origin);
};

class CatalogueError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
