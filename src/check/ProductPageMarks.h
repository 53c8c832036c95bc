#pragma once

#include <QString>

#include <span>

class HtmlDocument;

// What the store's pages carry that tells a product page from the other pages the store may send
// instead, and where on a product page its availability is stated.
namespace ProductPageMarks {

enum class Role {
    Availability, // the block holding the availability statement
    AddToCart,    // the add-to-cart button
    BuyNow,       // the buy-now button
    PreOrder,     // the pre-order button
    Seller,       // the line (or table) saying who sells and ships the product
    RobotCheck,   // the store asks for a human check before it shows pages again
    SignIn,       // the store shows its sign-in page instead of the product
    NotFound,     // the store has no page for the address
};

enum class Where {
    Id,             // an element's id is the text
    Name,           // an element's name is the text
    ActionContains, // a form's (absolute) action address holds the text
    TitleContains,  // the page's title holds the text
};

struct Mark
{
    Role role;
    Where where;
    const char* text;
};

// The marks, the single place that knows the store's layout.
std::span<const Mark> table();

// What one product page says.
struct Reading
{
    enum class Kind {
        Product,        // a product page with its availability statement
        NoAvailability, // a page that is none of the others, without an availability statement
        RobotCheck,
        SignIn,
        NotFound,
    };
    Kind kind = Kind::NoAvailability;
    QString availability; // the statement's visible text, runs of white space made one blank
    bool addToCart = false;
    bool buyNow = false;
    bool preOrder = false;
    QString seller; // the seller line's visible text, collapsed likewise; empty when absent

    // The line the log gets beside the verdict.
    QString describe() const;
};

// Reads a loaded page (HTTP status aside): one walk over its elements.
Reading read(const HtmlDocument& page);

// The verdict on an availability statement: it can be pre-ordered or it ships, as the lite
// query's answers said it, or it is in stock, as today's pages say it.
bool isAvailable(const QString& availability);

} // namespace ProductPageMarks
