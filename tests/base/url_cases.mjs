// Prints the table of tests/base/url_test.cpp from the URL parser of Node, the reference the
// C++ parser is held to: `node tests/base/url_cases.mjs`, then paste the rows over the old ones.
const inputs = [
  "https://Example.COM",
  "  http://example.com:80/a/./b/../c?q=a b#frag ment\n",
  "https:\\\\example.com\\docs\\page",
  "http://bücher.example/ü",
  "http://0x7f.1/",
  "http://1.2.3.4./",
  "http://4294967295/",
  "http://4294967296/",
  "http://256.1.1.1/",
  "http://1.2.3.4.5/",
  "http://0x/",
  "http://[::1]:8080/",
  "http://[::ffff:1.2.3.4]/",
  "http://[1:0:0:2:0:0:0:3]/",
  "http://[0:0:0:0:0:0:0:0]/",
  "http://[1:2:3:4:5:6:7:8]/",
  "http://[1::2::3]/",
  "http://[::1.2.3.256]/",
  "http://[1:2:3:4:5:6:7:8:9]/",
  "http://[::1/",
  "localhost:1234/v1",
  "127.0.0.1:8080/v1",
  "http://localhost:1234/v1",
  "HTTP://LOCALHOST:0080/",
  "http://example.com:65535/",
  "http://example.com:65536/",
  "http://example.com:/x",
  "http://example.com:8a/",
  "http://user:pa ss@example.com/",
  "http://us@er:pw:x@example.com/",
  "http://:@example.com/",
  "http://@example.com/",
  "http://user@/",
  "http://example.com?",
  "http://example.com#",
  "http://example.com/?#",
  "http://example.com/a?b=c'd\"e#f`g",
  "foo://example.com/a?b=c'd",
  "http://example.com/^{}`|",
  "http://example.com/%2e/a/%2E%2e/b",
  "http://example.com/a/..",
  "http://exa mple.com/",
  "http://exa%20mple.com/",
  "http://a%41.com/",
  "http://ex<ample.com/",
  "http://xn--a.com/",
  "http://EXAMPLE.com./",
  "https://",
  "http:/example.com",
  "http:example.com",
  "mailto:Someone@Example.com",
  "javascript:alert(1)",
  "data:text/plain,a b",
  "a:b ?c#d e",
  "foo://Host.Example:99/P?Q#F",
  "foo://exa mple/",
  "foo://[::1]:5/",
  "foo:///x",
  "foo://",
  "web+demo:/.//not-a-host/",
  "file:///etc/passwd",
  "file://localhost/etc",
  "file://Server/share",
  "file:///C|/x/../..",
  "file:c:\\x",
  "C:Work",
  "docs/readme.md",
  "/absolute/path",
  "1http://x/",
  "",
  "ws://example.com:80/",
  "wss://example.com:443/",
  "ftp://example.com:21/",
  "ftp://user:@example.com/",
  "https://example.com/\u00e9?\u00e9#\u00e9",
  "http://\u0000x/",
  "http://a\tb\nc.com/",
];
const cpp = (s) =>
  JSON.stringify(s)
    .replace(/\\u0000/g, "\\0")
    .replace(/[^\x20-\x7e]/g, (c) =>
      [...Buffer.from(c)].map((b) => "\\x" + b.toString(16) + '""').join(""),
    ) + "sv";
for (const input of inputs) {
  let url = null;
  try {
    url = new URL(input);
  } catch {
    // not a URL
  }
  if (!url) {
    console.log(`    {${cpp(input)}, false},`);
    continue;
  }
  const fields = [
    url.href,
    url.protocol.slice(0, -1),
    url.username,
    url.password,
    url.host,
    url.pathname,
  ];
  console.log(`    {${cpp(input)}, true, ${fields.map(cpp).join(", ")}},`);
}
