// Writes the differential corpus of the shell's URL parser: one JSON object a
// line, {"input": text, "href": Node's serialization or null when Node's URL
// refuses the text}. Deterministic: a fixed seed and fixed tables, so the
// committed file can be regenerated and compared.
//
//   node shell/tests/addresses/url/generate-corpus.mjs > shell/tests/addresses/url/corpus.jsonl
//   node shell/tests/addresses/url/generate-corpus.mjs --check shell/tests/addresses/url/corpus.jsonl
import { readFileSync } from 'node:fs';
import { domainToASCII } from 'node:url';

// mulberry32: small, fast, and the same on every Node version.
let seed = 0x6b6f7661;
function random() {
  seed = (seed + 0x6d2b79f5) | 0;
  let t = seed;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const pick = (list) => list[Math.floor(random() * list.length)];
const int = (n) => Math.floor(random() * n);

const inputs = [];
const add = (text) => inputs.push(text);

// --- hand-picked cases ------------------------------------------------------------
const handPicked = [
  '', ' ', 'http:', 'http:/', 'http://', 'http:///', 'http://a', 'HTTP://A.COM', 'http://a.com:80/',
  'https://a.com:443/', 'ws://a:80', 'wss://a:443', 'ftp://a:21/', 'ftp://a:22/', 'http://a:65535',
  'http://a:65536', 'http://a:0', 'http://a:00000000000000000000080', 'http://a:-1', 'http://a:1a',
  'http://a: 1', 'http://a:/', 'http://a:', 'foo://a:', 'foo://:', 'foo://:1', 'foo://', 'foo:///',
  'foo:////', 'foo://a:80', 'foo://a:65536', 'kova://auth/callback?token=abc+def&x=%20#frag',
  'kova:callback', 'kova:', 'kova:/', 'kova://', 'mailto:someone@example.com', 'data:text/plain,hi there',
  'javascript:alert(1)', 'about:blank', 'blob:https://a.com/uuid', 'urn:isbn:0451450523',
  ' \t\n http://a.com/ \n\t ', '\u0000\u001fhttp://a.com/\u0000\u001f ', 'ht\ttp://a\n.com/p\rath',
  'http:\\\\a.com\\b\\c', 'http:/\\a.com/', 'http:\\/a.com/', 'foo:\\\\a\\b', 'http:a.com', 'http:/a.com',
  'http:////a.com', 'https:\\\\\\\\a.com', 'http://user:pass@a.com/', 'http://user@a.com', 'http://@a.com',
  'http://:@a.com', 'http://a@b@c/', 'http://a:b:c@d/', 'http://a:b@c:d@e/', 'http://@/', 'http://a@/',
  'http://user:pa ss@a/', 'foo://user:pass@/', 'foo://@host', 'http://[::1]', 'http://[::1]:8080/',
  'http://[::]', 'http://[1:2:3:4:5:6:7:8]', 'http://[1:2:3:4:5:6:7:8:9]', 'http://[1::2::3]',
  'http://[::ffff:1.2.3.4]', 'http://[::1.2.3.4.5]', 'http://[::1.2.3]', 'http://[::01.2.3.4]',
  'http://[::256.2.3.4]', 'http://[0:0:0:0:0:0:0:0]', 'http://[1:0:0:2:0:0:0:3]', 'http://[1:0:0:2:0:0:3:4]',
  'http://[FFFF::]', 'http://[::ffff]', 'http://[:1]', 'http://[1:]', 'http://[1::]', 'http://[::1:]',
  'http://[12345::]', 'http://[1', 'http://1]', 'http://[]', 'http://[[::1]]', 'http://[::1]x',
  'foo://[::1]/', 'foo://[::1', 'foo://[x]/', 'file://[::1]/x', 'http://[::1%25eth0]/',
  'http://0/', 'http://0x/', 'http://0x0/', 'http://00/', 'http://08/', 'http://09.1/', 'http://0x1.0x2/',
  'http://1.2.3.4/', 'http://1.2.3.4./', 'http://1.2.3.4../', 'http://1.2.3.4.5/', 'http://1.2.3/',
  'http://1.2/', 'http://1/', 'http://4294967295/', 'http://4294967296/', 'http://0xffffffff/',
  'http://0x100000000/', 'http://037777777777/', 'http://040000000000/', 'http://1.16777215/',
  'http://1.16777216/', 'http://1.2.65535/', 'http://1.2.65536/', 'http://256.1.1.1/', 'http://1.1.1.256/',
  'http://0x7f.1/', 'http://0X7F.0.0.1/', 'http://1.2.3.09/', 'http://1.2.3.0x/', 'http://foo.0x/',
  'http://foo.1/', 'http://foo.1./', 'http://foo.09/', 'http://1.foo/', 'http://0x.0x./', 'http://./',
  'http://../', 'http://.1/', 'http://1../', 'http://a..b/', 'foo://1.2.3.4/', 'foo://0x7f.1/',
  'file://1.2.3.4/x', 'file://0x7f.1/x', 'http://%31.%32.%33.%34/', 'http://%30x10/', 'http://１.２.３.４/',
  'http://a.com/./b/../c/%2e/d/%2E%2e/e', 'http://a/b/c/..', 'http://a/b/c/.', 'http://a/..', 'http://a/../../',
  'http://a/.%2e/', 'http://a/%2e./', 'http://a/b/%2e%2E', 'foo://a/b/../c', 'foo:/b/../c', 'foo:/..//x',
  'foo:/.//x', 'foo:/a/..//b', 'foo://a/..//b', 'foo:/./', 'foo:/.', 'foo:/..', 'foo:..', 'foo:.',
  'file:', 'file:/', 'file://', 'file:///', 'file:////', 'file://///x', 'file:x', 'file:/x', 'file://x',
  'file:///x', 'file://localhost/x', 'file://LOCALHOST/x', 'file://localhost.com/x', 'file://host:80/x',
  'file://host/x', 'file://HOST/x', 'file:c:/x', 'file:C|/x', 'file:/C|/x', 'file://C|/x', 'file:///C|/x',
  'file:///C:/../x', 'file:///C:/..', 'file:C:', 'file:c|', 'file:///c:', 'file://c:/', 'file://host/c:/x',
  'file:///a/c:/x', 'file:///C:x', 'file:///Cx:/', 'file:\\\\host\\share\\x', 'file:\\\\\\C:\\x',
  'file:?q', 'file:#f', 'file://?q', 'file://#f', 'file:///?q#f', 'file:..', 'file:/..', 'file:///C:/.',
  'file:///%43:/x', 'file://%41/x', 'file://a%2Fb/x', 'file://[::1]/', 'file://ü/x', 'file://xn--a/x',
  'http://a/?q=1&r=2#f', 'http://a/#f#g', 'http://a/?q?r', 'http://a?#', 'http://a#', 'http://a?',
  'foo:?', 'foo:#', 'foo:?#', 'foo://?', 'foo://#', 'foo://a?b#c', 'foo:a?b#c', 'sc:\\../', 'sc::a@example.net',
  'sc://ñ', 'sc://ñ.test/', 'sc://%/', 'sc://@/', 'sc://te@s:t@/', 'sc://:/', 'sc://:12/', 'sc://a\u0000b/',
  'sc://a b/', 'sc://a<b', 'sc://a>b', 'sc://a^b', 'sc://a|b/', 'sc://a%2Fb/', 'sc://a{b}/', 'sc://\u001f!"$&\'()*+,-.;=_`{}~/',
  'a:\t foo.com', 'a1+-.:x', '1a:x', '+a:x', 'a:b:c', 'a@b:c', 'a b:c', 'ä:x', 'HTTP+X://A/', 'hTtP://A/',
  'http://example\t.\norg', 'http://exa%23mple.org', 'http://ex%00ample/', 'http://ex%7Fample/',
  'http://%zz/', 'http://%25/', 'http://a%/', 'http://%ef%bc%85/', 'http://%ef%bf%bd/', 'http://%ff/',
  'http://a.b\u0000/', 'http://a<b/', 'http://a>b/', 'http://a^b/', 'http://a|b/', 'http://a"b/', 'http://a`b/',
  'http://a{b}/', 'http://a!$&\'()*+,;=b/', 'http://a_b-c~d/', 'http://-a-.com/', 'http://a--b.com/',
  'http://xn--nxasmq6b.com/', 'http://XN--NXASMQ6B.com/', 'http://xn--/', 'http://xn--a/', 'http://xn--a.xn--b/',
  'http://xn--zca.com/', 'http://xn--ls8h.la/', 'http://💩.la/', 'http://ß.com/', 'http://ẞ.com/',
  'http://faß.de/', 'http://ΣΊΣΥΦΟΣ.gr/', 'http://日本語.jp/', 'http://例え.テスト/', 'http://ü.com/',
  'http://Ü.com/', 'http://u\u0308.com/', 'http://xn--tda.com/', 'http://а.com/', 'http://пример.рф/',
  'http://ＡＢＣ.com/', 'http://ａ．ｂ/', 'http://a。b/', 'http://a｡b/', 'http://a\u00adb/', 'http://\u00ad/',
  'http://a\u200bb/', 'http://a\u200cb/', 'http://a\u200db/', 'http://\u200d.com/', 'http://a\ufeffb/',
  'http://\ufffd/', 'http://a\u2028b/', 'http://☃.net/', 'http://ü_x.de/', 'http://ü*.de/', 'http://\u0627\u0644.com/',
  'http://\u05d0\u05d1/', 'http://\u05d0.1/', 'http://1.\u05d0/', 'http://a\u0301/', 'http://\u0301a/',
  'http://İ.com/', 'http://K.com/', 'http://ﬀ.com/', 'http://Ⅸ.com/', 'http://①.com/', 'http://⒈.com/',
  'http://a.b.c.d.e.f.g/', 'http://' + 'a'.repeat(63) + '.com/', 'http://' + 'a'.repeat(64) + '.com/',
  'http://' + 'ü'.repeat(40) + '.com/', 'http://' + 'ü'.repeat(70) + '.com/', 'http://' + 'a.'.repeat(130) + 'com/',
  'http://a/' + 'b/'.repeat(2000), 'http://a/?' + 'q'.repeat(5000), 'foo:' + 'x'.repeat(6000),
  'http://a/' + '../'.repeat(300) + 'x', 'http://' + '1.'.repeat(3) + '9'.repeat(50) + '/',
  'http://' + 'x@'.repeat(100) + 'h/', 'http://a/\u{1F600}?\u{1F600}#\u{1F600}', 'foo://\u{1F600}/', 'foo:\u{1F600}',
  'http://a/\u0000\u0001\u007f\u0080', 'http://a/ "<>`#', 'http://a/?\'"<>`', 'foo://a/?\'"<>`', 'http://a/#\'"<>` ',
  'http://a/%', 'http://a/%2', 'http://a/%zz', 'http://a/%25', 'http://a/%2f', 'http://a/?%', 'http://a/#%',
  'foo:a b', 'foo:a  ?x', 'foo:a #x', 'foo:a ', 'foo: a', 'mailto:a b@c', 'javascript: alert(1) ',
  'http://a/\\b\\..\\c', 'foo://a/\\b\\..\\c', 'http://a/b;c=d/e', 'http://a:80@b/', 'http://a:8080x@b/',
  'http://[::1]@b/', 'http://u@[::1]:1/', 'http://u:@h/', 'http://:p@h/', 'http://%40@h/', 'http://u%3Ap@h/',
  'http://a\u05d0/', 'http://\u05d01/', 'http://\u05d0.1a/', 'http://\u0627\u0661/', 'http://\u0628\u200c\u0628/',
  'http://\u05d0\u0661\u0031/', 'http://\u05d0a/', 'http://\u05d0.\u00e9/', 'http://xn--a-ecp.ru/', 'http://XN--ZCA/',
  'http://xn--a-/', 'http://xn--xn--/', 'kova://h/..?q', 'http://\u{1F3B0}\u2135/', 'http://\u{11F00}/',
  'nonspecial:/.//p', 'nonspecial:/..//p', 'nonspecial:/a/..//p', 'nonspecial://h/.//p', 'web+demo:/.//not-a-host/',
];
handPicked.forEach(add);

// --- every interesting character in every component ---------------------------------
const characters = [];
for (let c = 0; c < 0x80; c++) characters.push(String.fromCharCode(c));
characters.push(
  '\u0080', '\u009f', '\u00a0', '\u00ad', 'é', 'ü', 'Ü', 'ß', 'ﬀ', 'İ', 'K', '\u0300', '\u200b', '\u200c',
  '\u200d', '\u2028', '\u3000', '\u3002', '\uff0e', '\uff61', '\ufeff', '\ufffd', '中', 'а', '\u05d0',
  '\u{1F600}', '\u{10FFFF}', '%41', '%2e', '%2E', '%00', '%zz', '%', '%c3%bc', '%ff', '%40', '%3A', '%2F', '%5C',
);
const schemes = ['http', 'https', 'file', 'foo', 'kova', 'ws', 'ftp'];
const templates = [
  (s, x) => `${s}://u${x}u@h/`,
  (s, x) => `${s}://u:p${x}p@h/`,
  (s, x) => `${s}://h${x}h/`,
  (s, x) => `${s}://${x}/`,
  (s, x) => `${s}://h:8${x}/`,
  (s, x) => `${s}://h/p${x}p/q`,
  (s, x) => `${s}://h/?q${x}q`,
  (s, x) => `${s}://h/#f${x}f`,
  (s, x) => `${s}:p${x}p`,
  (s, x) => `${s}:/p${x}p`,
  (s, x) => `${s}${x}:/p`,
  (s, x) => `${x}${s}://h/`,
];
for (const x of characters) {
  for (const template of templates) add(template(pick(schemes), x));
  add(`http://h${x}h/p${x}?q${x}#f${x}`);
  add(`foo://h${x}h/p${x}?q${x}#f${x}`);
}

// --- IPv4 in its forms --------------------------------------------------------------------
function ipv4Number(max) {
  const value = random() < 0.15 ? Math.floor(random() * 2 ** 33) : Math.floor(random() * max);
  const form = int(4);
  if (form === 0) return String(value);
  if (form === 1) return '0' + value.toString(8);
  if (form === 2) return (random() < 0.5 ? '0x' : '0X') + value.toString(16);
  return pick(['0', '00', '0x', '09', '0xg', '', '1e1', '-1', '0x' + '0'.repeat(12) + '1', '0'.repeat(15) + '7']);
}
for (let i = 0; i < 700; i++) {
  const count = 1 + int(5);
  const parts = [];
  for (let k = 0; k < count; k++) parts.push(ipv4Number(k === count - 1 ? 2 ** (8 * (5 - count)) : 300));
  let host = parts.join('.');
  if (random() < 0.15) host += '.';
  if (random() < 0.05) host = pick(['a.', 'foo.', 'xn--a.']) + host;
  add(`${pick(['http', 'https', 'file', 'foo', 'ws'])}://${host}/`);
}

// --- IPv6 in its forms --------------------------------------------------------------------
function ipv6() {
  const pieces = [];
  const count = 1 + int(9);
  for (let k = 0; k < count; k++) {
    const r = random();
    pieces.push(r < 0.3 ? '0' : r < 0.4 ? '' : r < 0.45 ? '00000' : int(0x10000).toString(16)[random() < 0.2 ? 'toUpperCase' : 'toString']());
  }
  if (random() < 0.5) pieces.splice(int(pieces.length + 1), 0, '');
  let text = pieces.join(':');
  if (random() < 0.2) text = (random() < 0.5 ? '::' : '') + text;
  if (random() < 0.25) {
    const quad = [0, 1, 2, 3].map(() => (random() < 0.1 ? pick(['256', '01', '', 'a']) : String(int(256))));
    text += (text.endsWith(':') ? '' : ':') + quad.slice(0, random() < 0.1 ? 3 : 4).join('.');
  }
  return text;
}
for (let i = 0; i < 700; i++) add(`${pick(['http', 'foo', 'file', 'wss'])}://[${ipv6()}]${random() < 0.2 ? ':' + int(70000) : ''}/`);

// --- non-ASCII hosts and paths ------------------------------------------------------------
const labels = [
  'ü', 'bücher', 'mañana', 'straße', 'faß', 'ΣΊΣΥΦΟΣ', 'σς', 'пример', 'испытание', '中文', '日本語', 'テスト',
  '한국어', 'ไทย', 'हिन्दी', 'عربي', 'עברית', 'xn--bcher-kva', 'xn--mnchen-3ya', 'xn--mller-kva', 'xn--zz',
  'ＡＢＣ', 'Ａ１', 'ⓐ', '①', 'ﬁ', 'Ⅻ', 'ǅ', 'Ω', 'K', 'İstanbul', 'a\u0308', 'e\u0301', 'ü\u200d', 'a\u00adb',
  'café', 'CAFÉ', 'naïve', 'ᄀ', 'ㄱ', 'ᠠ', '∂', '☃', '💩', '\u{1F600}', 'ü_x', 'a-ü', 'ü-', '-ü', 'ü--ü',
];
const asciiLabels = ['a', 'example', 'com', 'org', 'A', 'Mixed', 'x-y', '1', '09', 'localhost', 'xn--', 'www'];
for (let i = 0; i < 600; i++) {
  const count = 1 + int(3);
  const parts = [];
  for (let k = 0; k < count; k++) parts.push(random() < 0.6 ? pick(labels) : pick(asciiLabels));
  const host = parts.join(pick(['.', '.', '.', '。', '．']));
  const path = random() < 0.5 ? '/' + pick(labels) + '/' + pick(labels) : '/';
  add(`${pick(['http', 'https', 'file', 'foo', 'kova'])}://${host}${path}${random() < 0.3 ? '?' + pick(labels) : ''}`);
}

// --- hostile text, assembled from pieces ----------------------------------------------
const pieces = [
  'http', 'https', 'file', 'foo', 'kova', 'HTTP', 'mailto', ':', ':', '//', '/', '\\', '\\\\', '?', '#', '@', '[', ']',
  '.', '..', '%2e', '%', '%41', '%zz', ' ', '\t', '\n', '\r', '\u0000', '\u001f', '\u007f', 'a', 'B', 'host', 'h.com',
  '1', '0x1', '255', '65536', '::', '1.2.3.4', 'ü', '☃', '。', '\u200d', '\ufeff', 'C:', 'c|', '"', "'", '<', '>', '`',
  '^', '{', '}', '|', '&', '=', '+', ';', ',', '$', '!', '*', '(', ')', '~', '_', '-', '\u{1F600}', 'xn--', 'localhost',
];
for (let i = 0; i < 1600; i++) {
  let text = pick(['http://', 'https:', 'file:', 'foo:', 'foo://', 'kova://', 'file:///', 'ws://', '']) ;
  const count = 1 + int(12);
  for (let k = 0; k < count; k++) text += pick(pieces);
  add(text);
}

// --- percent-encoded hosts, Punycode labels, ports, userinfo ------------------------------
const hex = (b) => '%' + b.toString(16).padStart(2, '0')[random() < 0.5 ? 'toUpperCase' : 'toString']();
for (let i = 0; i < 300; i++) {
  let host = '';
  const count = 1 + int(4);
  for (let k = 0; k < count; k++) host += random() < 0.7 ? hex(int(256)) : pick(['a', '.', 'x', '1', 'é']);
  add(`${pick(['http', 'foo', 'file', 'https'])}://${host}/`);
}
for (let i = 0; i < 300; i++) {
  // A valid A-label of a random label, then perhaps cased or damaged.
  let label = '';
  const count = 1 + int(5);
  for (let k = 0; k < count; k++) label += pick(labels).replace(/\./g, '');
  let ace = domainToASCII(label) || 'xn--' + label;
  if (random() < 0.3) ace = ace.toUpperCase();
  if (random() < 0.3) {
    const at = 4 + int(Math.max(1, ace.length - 4));
    ace = ace.slice(0, at) + pick(['a', '9', '-', '', 'zz', '.']) + ace.slice(at + 1);
  }
  add(`${pick(['http', 'https', 'file', 'foo'])}://${pick(['', 'a.', 'xn--zca.'])}${ace}/`);
}
for (let i = 0; i < 200; i++) {
  const port = pick(['', '0', '00', '1', '80', '443', '21', '65535', '65536', '99999999999', String(int(70000)), '0'.repeat(int(30)) + int(100), '8o', '+1', ' 1', '1 ']);
  add(`${pick(['http', 'https', 'ws', 'wss', 'ftp', 'foo', 'kova', 'file'])}://h${random() < 0.2 ? '' : ':'}${port}${pick(['', '/', '?q', '#f', '\\x'])}`);
}
for (let i = 0; i < 300; i++) {
  let userinfo = '';
  const count = 1 + int(6);
  for (let k = 0; k < count; k++) userinfo += pick(pieces);
  add(`${pick(['http', 'foo', 'kova', 'file', 'ws'])}://${userinfo}@${pick(['h', 'h:1', '', '[::1]', 'ü'])}/p`);
}

// --- long inputs ----------------------------------------------------------------------------
for (let i = 0; i < 20; i++) {
  let text = pick(['http://h/', 'foo://h/', 'file:///', 'kova:']);
  const length = 1000 + int(9000);
  while (text.length < length) text += pick(pieces);
  add(text);
}

function expected(input) {
  try {
    return new URL(input).href;
  } catch {
    return null;
  }
}
const seen = new Set();
let output = '';
for (const input of inputs) {
  if (seen.has(input)) continue;
  seen.add(input);
  output += JSON.stringify({ input, href: expected(input) }) + '\n';
}

const checkIndex = process.argv.indexOf('--check');
if (checkIndex !== -1) {
  const file = process.argv[checkIndex + 1];
  if (readFileSync(file, 'utf8') !== output) {
    console.error(`${file} differs from what this generator and Node ${process.version} write now; regenerate it and review the difference`);
    process.exit(1);
  }
  console.log(`${file}: ${seen.size} addresses, as this generator and Node ${process.version} write them`);
} else {
  process.stdout.write(output);
}
