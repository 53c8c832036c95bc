// The browser-driven bot scripts/compare.sh measures Tolvaren against: Playwright driving a
// headless Chromium through the same fetches and clicks Tolvaren makes.
//
//   node bot.mjs check BASE ASIN...   ask the lite product query about each ASIN, one page,
//                                     queries started at least a second apart as Tolvaren paces
//                                     them; prints "ASIN available|not available|wrong ASIN|failed"
//   node bot.mjs order BASE ASIN QTY  ask about the product, then order QTY of it through the
//                                     store's pages: product page, cart, sign-in, address,
//                                     shipping, payment, review, quantity, confirmation
//
// BASE is the sandbox's address (http://127.0.0.1:PORT). The sign-in is the sandbox's account,
// from COMPARE_EMAIL and COMPARE_PASSWORD. Ends non-zero when a step cannot be done.
import { chromium } from 'playwright-core';

const [mode, base, ...rest] = process.argv.slice(2);
const executablePath = process.env.COMPARE_CHROMIUM || '/usr/bin/chromium';
const email = process.env.COMPARE_EMAIL || 'demo@example.jp';
const password = process.env.COMPARE_PASSWORD || 'demo';

// What Tolvaren asks and how it judges the answer.
const liteAddress = (asin) =>
    `${base}/onca/xml3?dev-t=K7ZQ2W9XNR4MVB8TJ3HC&t=quorvane-22&f=xml&page=1&locale=jp&type=lite&AsinSearch=${asin}`;
const isAvailable = (text) => text.includes('予約可') || text.includes('発送');
const productAddress = (asin) => `${base}/exec/obidos/ASIN/${asin}/quorvane-22/ref=nosim`;

async function ask(page, asin) {
    const response = await page.goto(liteAddress(asin));
    if (!response || !response.ok()) {
        return 'failed';
    }
    const answer = await page.evaluate(() => {
        const error = document.getElementsByTagName('ErrorMsg')[0];
        const availability = document.getElementsByTagName('Availability')[0];
        return { error: error ? error.textContent : '', availability: availability ? availability.textContent : null };
    });
    if (answer.error.toLowerCase().includes('invalid asin')) {
        return 'wrong ASIN';
    }
    if (answer.availability === null) {
        return 'failed';
    }
    return isAvailable(answer.availability) ? 'available' : 'not available';
}

async function check(page, asins) {
    let previousStart = null;
    for (const asin of asins) {
        if (previousStart !== null) {
            const wait = 1001 - (Date.now() - previousStart);
            if (wait > 0) {
                await new Promise((resolve) => setTimeout(resolve, wait));
            }
        }
        previousStart = Date.now();
        console.log(`${asin} ${await ask(page, asin)}`);
    }
}

async function expectTitle(page, part) {
    const title = await page.title();
    if (!title.includes(part)) {
        throw new Error(`expected a page titled "…${part}…", got "${title}" at ${page.url()}`);
    }
}

// Clicks and waits for the page the click leads to.
async function press(page, selector) {
    await Promise.all([page.waitForNavigation(), page.click(selector)]);
}

async function order(page, asin, quantity) {
    const verdict = await ask(page, asin);
    console.log(`${asin} ${verdict}`);
    if (verdict !== 'available') {
        throw new Error(`${asin} is not available: nothing ordered`);
    }
    await page.goto(productAddress(asin));
    // Only this product's own buy box.
    await press(page, `form:has(input[name="ASIN" i][value="${asin}"]) input[name="submit.add-to-cart"]`);
    await expectTitle(page, 'カート');
    await press(page, 'input[name="proceedToCheckout"]');
    await expectTitle(page, 'サインイン');
    await page.fill('input[name="email"]', email);
    await page.check('input[name="action"][value="sign-in"]');
    await page.fill('input[name="password"]', password);
    await press(page, 'input[type="submit"]');
    await expectTitle(page, 'お届け先');
    await press(page, 'input[name="submit"]');
    await expectTitle(page, '配送方法');
    await press(page, 'input[name="continue"]');
    await expectTitle(page, 'お支払い方法');
    // The card the store has chosen stays, as with Tolvaren's default.
    await press(page, 'input[name="continue"]');
    await expectTitle(page, 'ご注文内容の確認');
    await press(page, 'input[name="change-quantities"]');
    await expectTitle(page, '数量の変更');
    await page.fill(`input[type="text"][name*="quantity" i][name$="${asin}"]`, String(quantity));
    await press(page, 'input[name="update"]');
    await expectTitle(page, '注文を確定する');
    await press(page, 'input[name="placeYourOrder"]');
    const body = await page.textContent('body');
    if (!body.includes('注文が確定しました') && !body.includes('ご注文ありがとうございました')) {
        throw new Error(`no thank-you page after the order: "${await page.title()}"`);
    }
    console.log(`${asin} ordered ${quantity}`);
}

if (!['check', 'order'].includes(mode) || !base || rest.length === 0) {
    console.error('usage: node bot.mjs check BASE ASIN... | node bot.mjs order BASE ASIN QUANTITY');
    process.exit(2);
}
// Playwright starts Chromium with --no-sandbox unless asked otherwise: as root Chromium has to be.
const browser = await chromium.launch({ executablePath, headless: true, chromiumSandbox: false });
try {
    const page = await browser.newPage();
    if (mode === 'check') {
        await check(page, rest);
    } else {
        await order(page, rest[0], Number(rest[1]));
    }
} catch (error) {
    console.error(`bot: ${error.message}`);
    process.exitCode = 1;
} finally {
    await browser.close();
}
