// What scripts/compare.sh needs besides the shell: checking that a run did its job, from the
// sandbox's /orders.json, and the table of the measurements.
//
//   node results.mjs check CATALOGUE ORDERS_JSON VERDICTS ASIN...
//       every ASIN asked about exactly once, nothing ordered, and the verdicts (lines
//       "ASIN verdict") what the catalogue's availability says
//   node results.mjs order ORDERS_JSON ASIN QUANTITY
//       exactly one order, of QUANTITY of ASIN alone, placed through the checkout
//   node results.mjs table DIR
//       the table of DIR's measurements (JOB.RUNNER.N.meter, key=value lines from treemeter):
//       the median of each figure over the runs, and the ratio browser bot / Tolvaren
//
// check and order print what is wrong and end with 1 when the run did not do its job.
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';

const [command, ...args] = process.argv.slice(2);

function fail(problems) {
    for (const p of problems) {
        console.error(`  ${p}`);
    }
    process.exit(problems.length > 0 ? 1 : 0);
}

function checkRun([cataloguePath, ordersPath, verdictsPath, ...asins]) {
    const catalogue = JSON.parse(readFileSync(cataloguePath, 'utf8'));
    const received = JSON.parse(readFileSync(ordersPath, 'utf8'));
    const verdicts = new Map(
        readFileSync(verdictsPath, 'utf8')
            .split('\n')
            .filter((l) => l.trim() !== '')
            .map((l) => [l.slice(0, l.indexOf(' ')), l.slice(l.indexOf(' ') + 1)]),
    );
    const problems = [];
    for (const asin of asins) {
        const product = catalogue.products.find((p) => p.asin === asin);
        const answer = product ? product.availability.at(-1).answer : 'invalid-asin';
        const expected = { 'in-stock': 'available', 'pre-order': 'available', 'out-of-stock': 'not available' }[answer];
        const asked = received.queries[asin] ?? 0;
        if (asked !== 1) {
            problems.push(`${asin}: asked ${asked} times, not once`);
        }
        if (verdicts.get(asin) !== expected) {
            problems.push(`${asin}: verdict "${verdicts.get(asin) ?? 'none'}", expected "${expected}"`);
        }
    }
    if (verdicts.size !== asins.length) {
        problems.push(`${verdicts.size} verdicts for ${asins.length} products`);
    }
    if (received.orders.length !== 0 || received.cartAdditions.length !== 0) {
        problems.push('a check run put something in a cart or ordered it');
    }
    fail(problems);
}

function orderRun([ordersPath, asin, quantity]) {
    const received = JSON.parse(readFileSync(ordersPath, 'utf8'));
    const problems = [];
    const orders = received.orders;
    if (orders.length !== 1) {
        problems.push(`${orders.length} orders, expected 1`);
    } else {
        const [o] = orders;
        const lines = o.lines.map((l) => `${l.asin} × ${l.quantity}`).join(', ');
        if (o.kind !== 'checkout' || o.lines.length !== 1 || o.lines[0].asin !== asin || o.lines[0].quantity !== Number(quantity)) {
            problems.push(`the order is ${o.kind}: ${lines}; expected checkout: ${asin} × ${quantity}`);
        }
    }
    fail(problems);
}

const median = (values) => {
    const s = [...values].sort((a, b) => a - b);
    const m = Math.floor(s.length / 2);
    return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

function table([dir]) {
    const runs = new Map(); // "job runner" -> [figures]
    for (const file of readdirSync(dir).filter((f) => f.endsWith('.meter')).sort()) {
        const [job, runner] = file.split('.');
        const figures = Object.fromEntries(
            readFileSync(path.join(dir, file), 'utf8')
                .split('\n')
                .filter((l) => l.includes('='))
                .map((l) => [l.slice(0, l.indexOf('=')), Number(l.slice(l.indexOf('=') + 1))]),
        );
        const key = `${job} ${runner}`;
        runs.set(key, [...(runs.get(key) ?? []), figures]);
    }
    const of = (key) => {
        const list = runs.get(key) ?? [];
        return {
            n: list.length,
            cpu: median(list.map((f) => f.user_s + f.sys_s)),
            rss: median(list.map((f) => f.peak_rss_kib / 1024)),
            pss: median(list.map((f) => f.peak_pss_kib / 1024)),
            wall: median(list.map((f) => f.wall_s)),
            processes: median(list.map((f) => f.processes)),
        };
    };
    const jobs = [
        ['check', 'check pass, 10 products'],
        ['order', 'ordering run, quantity 2'],
    ];
    const runners = [
        ['tolvaren', 'Tolvaren'],
        ['bot', 'browser bot'],
    ];
    // A Markdown table, aligned for the terminal as well.
    const widths = [24, 22, 6, 12, 12, 6, 9];
    const row = (cells) => console.log(
        `| ${cells.map((c, i) => (i < 2 ? String(c).padEnd(widths[i]) : String(c).padStart(widths[i]))).join(' | ')} |`);
    const counts = [...runs.values()].map((l) => l.length);
    console.log(`Median of ${Math.min(...counts)} runs each.`);
    row(['job', 'runner', 'CPU s', 'peak RSS MiB', 'peak PSS MiB', 'wall s', 'processes']);
    console.log(`|${widths.map((w, i) => (i < 2 ? `-${'-'.repeat(w)}-` : `-${'-'.repeat(w)}:`)).join('|')}|`);
    for (const [job, jobName] of jobs) {
        const t = of(`${job} tolvaren`);
        const b = of(`${job} bot`);
        for (const [runner, runnerName] of runners) {
            const r = runner === 'bot' ? b : t;
            row([jobName, runnerName, r.cpu.toFixed(2), r.rss.toFixed(1), r.pss.toFixed(1), r.wall.toFixed(2), r.processes]);
        }
        const ratio = (x, y) => `${(x / y).toFixed(1)}×`;
        row(['', '**browser / Tolvaren**', ratio(b.cpu, t.cpu), ratio(b.rss, t.rss), ratio(b.pss, t.pss), ratio(b.wall, t.wall), '']);
    }
    const killed = [...runs.values()].flat().reduce((sum, f) => sum + f.killed, 0);
    if (killed > 0) {
        console.log(`(${killed} processes were still running 5 s after their run ended and were killed; their CPU counts.)`);
    }
}

const commands = { check: checkRun, order: orderRun, table };
if (!commands[command]) {
    console.error('usage: node results.mjs check|order|table …');
    process.exit(2);
}
commands[command](args);
