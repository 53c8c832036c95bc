/*
 * Builds the store's product page in today's layout, and the pages sent in its place, as HTML text
 * with no server involved. page() chooses by State: either one of the four replacement pages, or a
 * product page put together from head, navigation and a buy box. buyBox turns a State into the
 * flags and texts of a BuyBox, and buyBoxHtml renders them inside one add-to-cart form, using the
 * exported availabilityBlock and sellerTable parts. largePage wraps the same product page in
 * filler from styleSheet, script and nestedBlocks, sized from a byte target. No function keeps
 * state between calls.
 */
#include "sandbox/TodayProductPages.h"

#include <QStringList>

#include <algorithm>

namespace TodayProductPages {

namespace {

QString escaped(const QString& text)
{
    // Qt's HTML escaping turns <, >, & and double quotes into entities, so titles, ASINs and
    // statements cannot break the markup they are placed in.
    return text.toHtmlEscaped();
}

QString head(const QString& title, const QString& extra = {})
{
    // Only the title is escaped; `extra` is inserted as raw markup, since largePage passes whole
    // style and script blocks through it.
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"ja-jp\" class=\"a-no-js\">\n<head>\n"
                          "<meta charset=\"utf-8\">\n<title>")
        + escaped(title) + QStringLiteral("</title>\n") + extra + QStringLiteral("</head>\n");
}

// The header every store page has: logo, search form, account link (a link, not a form).
QString navigation()
{
    // The account entry is a plain anchor, so the header's only form is the GET search form. A
    // scan of the page for forms therefore meets that search form before the buy box's form.
    return QStringLiteral("<header id=\"navbar\" class=\"nav-main\">\n"
                          " <a id=\"nav-logo-sprites\" href=\"/ref=nav_logo\">Amazon.co.jp</a>\n"
                          " <form id=\"nav-search-bar-form\" method=\"get\" action=\"/s/ref=nb_sb_noss\">\n"
                          "  <input id=\"twotabsearchtextbox\" type=\"text\" name=\"field-keywords\" value=\"\">\n"
                          "  <input id=\"nav-search-submit-button\" type=\"submit\" value=\"検索\">\n"
                          " </form>\n"
                          " <a id=\"nav-link-accountList\" href=\"/ap/signin?openid.mode=checkid_setup\">"
                          "アカウント＆リスト</a>\n"
                          " <a id=\"nav-cart\" href=\"/gp/cart/view.html/ref=nav_cart\">カート</a>\n"
                          "</header>\n");
}

// The rendered shape of one buy box: which availability block, buttons and seller table buyBoxHtml
// emits.
struct BuyBox
{
    // Also decides the colour: statementClass is used only when a statement is present.
    QString statement;       // empty: no availability block at all
    QString statementClass;  // the colour the store gives it
    bool addToCart = false;
    bool buyNow = false;
    bool preOrder = false;
    // A non-empty shipper also brings in the seller column; seller is never shown on its own.
    QString shipper;         // empty: no seller table
    QString seller;
};

// Maps each product-page state to its buy box. In stock and pre-order are shipped and sold by the
// store; ShipsLater has only the cart button and another seller; NoAvailability looks like in
// stock but has an empty statement, so its block is left out. The four replacement states never
// reach here through page or largePage; they would get an all-empty box.
BuyBox buyBox(State state)
{
    switch (state) {
    case State::InStock:
        return {statement(state), QStringLiteral("a-color-success"), true, true, false,
            QStringLiteral("Amazon.co.jp"), QStringLiteral("Amazon.co.jp")};
    case State::OutOfStock:
        // With no buttons and no shipper, buyBoxHtml leaves out the seller table and appends the
        // out-of-stock notice.
        return {statement(state), QStringLiteral("a-color-price"), false, false, false, {}, {}};
    case State::PreOrder:
        return {statement(state), QStringLiteral("a-color-success"), false, false, true,
            QStringLiteral("Amazon.co.jp"), QStringLiteral("Amazon.co.jp")};
    case State::ShipsLater:
        return {statement(state), QStringLiteral("a-color-success"), true, false, false,
            QStringLiteral("テストストア"), QStringLiteral("テストストア")};
    case State::NoAvailability:
        return {{}, {}, true, true, false, QStringLiteral("Amazon.co.jp"), QStringLiteral("Amazon.co.jp")};
    default:
        return {};
    }
}

// Everything sits inside one form that posts to handle-buy-box, with the ASIN as a hidden field.
// So whichever submit button is pressed sends the same ASIN.
QString buyBoxHtml(const BuyBox& box, const QString& asin)
{
    QString html = QStringLiteral("<div id=\"desktop_buybox\" class=\"celwidget\">\n<div id=\"buybox\">\n"
                                  "<form id=\"addToCart\" method=\"post\" "
                                  "action=\"/gp/product/handle-buy-box/ref=dp_start-bbf_1_glance\">\n"
                                  " <input type=\"hidden\" name=\"ASIN\" value=\"")
        + escaped(asin) + QStringLiteral("\">\n <input type=\"hidden\" name=\"isMerchantExclusive\" value=\"0\">\n");
    // The price is the same fixed text for every state and product.
    html += QStringLiteral(" <div id=\"corePrice_feature_div\"><span class=\"a-price\"><span class=\"a-offscreen\">"
                           "￥1,980</span></span></div>\n");
    if (!box.statement.isEmpty()) {
        html += availabilityBlock(box.statement, box.statementClass);
    }
    if (box.addToCart) {
        html += QStringLiteral(" <span id=\"submit.add-to-cart\" class=\"a-button a-button-primary\">"
                               "<input id=\"add-to-cart-button\" name=\"submit.add-to-cart\" type=\"submit\" "
                               "value=\"カートに入れる\" class=\"a-button-input\"></span>\n");
    }
    if (box.buyNow) {
        html += QStringLiteral(" <span id=\"submit.buy-now\" class=\"a-button\">"
                               "<input id=\"buy-now-button\" name=\"submit.buy-now\" type=\"submit\" "
                               "value=\"今すぐ買う\" class=\"a-button-input\"></span>\n");
    }
    if (box.preOrder) {
        html += QStringLiteral(" <span id=\"submit.preorder\" class=\"a-button a-button-primary\">"
                               "<input id=\"preorder-button\" name=\"submit.preorder\" type=\"submit\" "
                               "value=\"予約注文する\" class=\"a-button-input\"></span>\n");
    }
    if (!box.shipper.isEmpty()) {
        html += sellerTable(box.shipper, box.seller);
    }
    // The notice depends only on the cart and pre-order buttons. A box with buy-now alone would
    // still get it, and OutOfStock (no buttons at all) always does.
    if (!box.addToCart && !box.preOrder) {
        html += QStringLiteral(" <div id=\"outOfStock\" class=\"a-box\">"
                               "<span class=\"a-color-price\">この商品は現在お取り扱いできません。</span></div>\n");
    }
    html += QStringLiteral("</form>\n</div>\n</div>\n");
    return html;
}

// `before` goes ahead of the title column and `after` behind the buy box's column, so filler can
// surround the marks on both sides. The title is escaped in both the <title> and the h1.
QString productPage(State state, const QString& asin, const QString& title, const QString& headExtra,
    const QString& before, const QString& after)
{
    return head(QStringLiteral("Amazon.co.jp: ") + title, headExtra)
        + QStringLiteral("<body class=\"a-m-jp a-aui_72554-c\">\n") + navigation()
        + QStringLiteral("<div id=\"dp\" class=\"toys_and_games ja_JP\">\n<div id=\"dp-container\" class=\"a-container\">\n")
        + before
        + QStringLiteral("<div id=\"centerCol\"><div id=\"title_feature_div\"><h1 id=\"title\">"
                         "<span id=\"productTitle\" class=\"a-size-large\">")
        + escaped(title)
        + QStringLiteral("</span></h1></div></div>\n<div id=\"rightCol\">\n") + buyBoxHtml(buyBox(state), asin)
        + QStringLiteral("</div>\n") + after + QStringLiteral("</div>\n</div>\n</body>\n</html>\n");
}

Page robotCheck()
{
    // Status 200 like a real product page, so only the content tells it apart. Its text field is
    // named field-keywords, the same name as the header's search box.
    return {200,
        (head(QStringLiteral("Amazon.co.jp"))
            + QStringLiteral("<body>\n<div class=\"a-container a-padding-double-large\">\n"
                             "<h4>表示されている文字を入力してください</h4>\n"
                             "<p>申し訳ありませんが、お客様がロボットでないことを確認させていただく必要があります。</p>\n"
                             "<form method=\"get\" action=\"/errors/validateCaptcha\" name=\"\">\n"
                             " <input type=\"hidden\" name=\"amzn\" value=\"q1w2e3r4t5\">\n"
                             " <input type=\"hidden\" name=\"amzn-r\" value=\"/dp/\">\n"
                             " <img src=\"/captcha/test/Captcha_abcdefghij.jpg\">\n"
                             " <input id=\"captchacharacters\" type=\"text\" name=\"field-keywords\" "
                             "autocomplete=\"off\" spellcheck=\"false\">\n"
                             " <button type=\"submit\" class=\"a-button-text\">続行</button>\n"
                             "</form>\n</div>\n</body>\n</html>\n"))
            .toUtf8()};
}

Page signIn()
{
    // Only the first sign-in step: an email field and a continue button, with no password field.
    // It posts to /ap/signin.
    return {200,
        (head(QStringLiteral("Amazonサインイン"))
            + QStringLiteral("<body>\n<div id=\"authportal-main-section\">\n"
                             "<form name=\"signIn\" method=\"post\" novalidate "
                             "action=\"/ap/signin\" class=\"auth-validate-form\">\n"
                             " <input type=\"hidden\" name=\"appActionToken\" value=\"abc\">\n"
                             " <label for=\"ap_email\">Eメールまたは携帯電話番号</label>\n"
                             " <input type=\"email\" maxlength=\"128\" id=\"ap_email\" name=\"email\">\n"
                             " <input id=\"continue\" type=\"submit\" value=\"次に進む\">\n"
                             "</form>\n</div>\n</body>\n</html>\n"))
            .toUtf8()};
}

Page notFound()
{
    // A 404 that still carries a search form but no buy box or availability statement.
    return {404,
        (head(QStringLiteral("Page Not Found"))
            + QStringLiteral("<body>\n<a href=\"/ref=cs_404_logo\"><img alt=\"Amazon.co.jp\" src=\"/error/logo.png\"></a>\n"
                             "<form id=\"a\" accept-charset=\"utf-8\" action=\"/s\" method=\"GET\" role=\"search\">\n"
                             " <input id=\"e\" name=\"field-keywords\"> <input id=\"f\" type=\"submit\" value=\"検索\">\n"
                             "</form>\n"
                             "<div id=\"g\"><a href=\"/ref=cs_404_link\"><img alt=\"申し訳ありません。"
                             "入力されたウェブアドレスは、当サイトの有効なページのものではありません。\" "
                             "src=\"/error/title.png\"></a>\n"
                             "<a href=\"/dogsofamazon/ref=cs_404_d\"><img id=\"d\" alt=\"Amazonの犬\"></a></div>\n"
                             "</body>\n</html>\n"))
            .toUtf8()};
}

Page serverError()
{
    // A 503 whose body is a single image link, with no forms at all.
    return {503,
        (head(QStringLiteral("Sorry! Something went wrong!"))
            + QStringLiteral("<body>\n<div id=\"g\"><a href=\"/ref=cs_503_link\"><img alt=\"申し訳ありません。"
                             "問題が発生しました。\" src=\"/error/title.png\"></a></div>\n</body>\n</html>\n"))
            .toUtf8()};
}

// Filler in the shape real pages carry: a style sheet, a script, nested blocks of text.
QString styleSheet(int n)
{
    // Each rule differs by index, so n rules are n distinct lines. With n = 0 only the <style>
    // wrapper remains, which largePage uses to measure one rule.
    QString css;
    for (int i = 0; i < n; ++i) {
        css += QStringLiteral(".a-section-%1 .a-row>.a-column{margin:0 %2px 14px 0;padding:0 0 %3px;"
                              "font:13px/19px Arial,sans-serif;color:#0f1111}\n")
                   .arg(i)
                   .arg(i % 17)
                   .arg(i % 5);
    }
    return QStringLiteral("<style type=\"text/css\">\n") + css + QStringLiteral("</style>\n");
}

QString script(int n)
{
    // The slots are pushed into an array that is left on window; nothing in the page calls them.
    QString js = QStringLiteral("<script type=\"text/javascript\">\n(function(w){var d=w.document,q=[];\n");
    for (int i = 0; i < n; ++i) {
        // Every line embeds markup and Japanese text inside a string literal, so a reader of the
        // page meets tags and non-ASCII text inside script too.
        js += QStringLiteral("q.push({id:'slot-%1',html:'<div class=\"a-section\"><span>%2</span></div>',"
                             "weight:%3,when:function(a,b){return a<b&&b>%1;}});\n")
                  .arg(i)
                  .arg(QStringLiteral("おすすめ商品 %1").arg(i))
                  .arg(i % 9);
    }
    js += QStringLiteral("w.ue_q=q;})(window);\n</script>\n");
    return js;
}

// Each section opens `depth` divs and closes exactly as many after its list and link, so the
// nesting stays balanced whatever the counts.
QString nestedBlocks(int sections, int depth)
{
    QString html;
    for (int s = 0; s < sections; ++s) {
        for (int d = 0; d < depth; ++d) {
            html += QStringLiteral("<div class=\"a-section a-spacing-%1\" data-csa-c-id=\"c%2-%3\">").arg(d % 4).arg(s).arg(d);
        }
        html += QStringLiteral("<ul class=\"a-unordered-list\"><li><span class=\"a-list-item\">"
                               "丈夫な素材で作られた、毎日使える定番の商品です。サイズ：約%1 × %2 cm。"
                               "</span></li><li><span class=\"a-list-item\">レビュー %3 件　★★★★☆</span></li></ul>"
                               "<a class=\"a-link-normal\" href=\"/product-reviews/X%1/ref=cm_cr_%2\">すべてのレビューを見る</a>")
                    .arg(s)
                    .arg(s % 37)
                    .arg(s * 3);
        for (int d = 0; d < depth; ++d) {
            html += QStringLiteral("</div>");
        }
        html += QLatin1Char('\n');
    }
    return html;
}

} // namespace

// The statement is escaped but colourClass is inserted as is. The blanks and line break around the
// statement mean a reader has to trim it to compare its text.
QString availabilityBlock(const QString& statement, const QString& colourClass)
{
    // The statement comes with blanks and line breaks around it and a script inside the block.
    return QStringLiteral(" <div id=\"availabilityInsideBuyBox_feature_div\">\n"
                          "  <div id=\"availability\" class=\"a-section a-spacing-base\">\n"
                          "   <span class=\"a-size-medium ")
        + colourClass + QStringLiteral("\">\n      ") + escaped(statement)
        + QStringLiteral("\n   </span>\n"
                         "   <script type=\"text/javascript\">P.when('A').execute(function(A){ "
                         "A.state('availability', {\"shown\": true}); });</script>\n"
                         "  </div>\n </div>\n");
}

QString sellerTable(const QString& shipper, const QString& seller)
{
    // Labels and values alternate in one flat run of divs, shipper pair first, then seller pair;
    // nothing pairs them but order.
    return QStringLiteral(" <div id=\"tabular-buybox\" class=\"tabular-buybox-container\">\n"
                          "  <div class=\"tabular-buybox-text\"><span>出荷元</span></div>\n"
                          "  <div class=\"tabular-buybox-text\"><span>")
        + escaped(shipper)
        + QStringLiteral("</span></div>\n"
                         "  <div class=\"tabular-buybox-text\"><span>販売元</span></div>\n"
                         "  <div class=\"tabular-buybox-text\"><span>")
        + escaped(seller) + QStringLiteral("</span></div>\n </div>\n");
}

QByteArray path(const QString& asin)
{
    // The ASIN is inserted unescaped between fixed slashes, e.g. "X1" gives
    // "/exec/obidos/ASIN/X1/".
    return (QStringLiteral("/exec/obidos/ASIN/") + asin + QLatin1Char('/')).toUtf8();
}

QString statement(State state)
{
    // NoAvailability and the four replacement states fall to the default and get an empty string.
    switch (state) {
    case State::InStock:
        return QStringLiteral("在庫あり。");
    case State::OutOfStock:
        return QStringLiteral("現在在庫切れです。 この商品の再入荷予定は立っておりません。");
    case State::PreOrder:
        return QStringLiteral("予約可。 この商品は2027年3月1日に発売予定です。");
    case State::ShipsLater:
        return QStringLiteral("通常1～2か月以内に発送します。");
    default:
        return {};
    }
}

Page page(State state, const QString& asin, const QString& title)
{
    // Only the five product-page states reach the default branch and get status 200 with no
    // filler.
    switch (state) {
    case State::RobotCheck:
        return robotCheck();
    case State::SignIn:
        return signIn();
    case State::NotFound:
        return notFound();
    case State::ServerError:
        return serverError();
    default:
        return {200, productPage(state, asin, title, {}, {}, {}).toUtf8()};
    }
}

QByteArray largePage(State state, const QString& asin, int bytes)
{
    // The replacement pages come back at their normal size; only product pages are grown.
    if (state == State::RobotCheck || state == State::SignIn || state == State::NotFound || state == State::ServerError) {
        return page(state, asin).html;
    }
    // Roughly a fifth style, two fifths script, two fifths nested blocks, as on a store page;
    // each part sized by what one of its units takes in UTF-8.
    const auto unit = [](const QString& one, const QString& none) {
        // One unit's cost is the UTF-8 size with one unit minus the size with none, so the wrapper
        // is not counted. The floor of 1 keeps the divisions below from dividing by zero.
        return std::max<qsizetype>(1, one.toUtf8().size() - none.toUtf8().size());
    };
    // bytes / 5 is integer division, e.g. 100000 gives 20000 for style and 40000 each for script
    // and blocks. Units are measured at index 0; later ones grow longer as their indices gain
    // digits. Together with the fixed head, navigation and buy box, the page ends up somewhat
    // larger than `bytes`.
    const qsizetype styleRules = bytes / 5 / unit(styleSheet(1), styleSheet(0));
    const qsizetype scriptLines = bytes / 5 * 2 / unit(script(1), script(0));
    // Here the empty side is an empty string, so the unit is a whole section of 12 nested divs.
    const qsizetype sections = bytes / 5 * 2 / unit(nestedBlocks(1, 12), {});
    // Half the script lines go in the head. Both halves start counting from slot-0, so slot ids
    // repeat between head and body.
    const QString headExtra = styleSheet(int(styleRules)) + script(int(scriptLines / 2));
    const QString before = nestedBlocks(int(sections / 2), 12);
    // The remainder half takes the odd line, e.g. 7 lines split 3 before and 4 after; sections
    // split the same way around the title and buy box.
    const QString after = script(int(scriptLines - scriptLines / 2)) + nestedBlocks(int(sections - sections / 2), 12);
    return productPage(state, asin, QStringLiteral("テスト商品"), headExtra, before, after).toUtf8();
}

} // namespace TodayProductPages
