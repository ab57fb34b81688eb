#include "inspector/inspector_privacy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillet {
namespace {

TEST(InspectorPrivacy, SecretPatterns) {
    struct Case {
        std::string text;
        bool secret;
    };
    const Case cases[] = {
        {"-----BEGIN OPENSSH PRIVATE KEY-----", true},
        {"-----begin rsa private key-----", true},
        {"PuTTY-User-Key-File-3: ssh-ed25519", true},
        {"-----BEGIN PGP PRIVATE KEY BLOCK-----", true},
        {"-----BEGIN PUBLIC KEY-----", false},
        {"-----BEGIN PGP PUBLIC KEY BLOCK-----", false},
        {"id AKIAIOSFODNN7EXAMPLE here", true},
        {"AKIAIOSFODNN7EXAMPL", false},
        {"AIza" + std::string(35, 'x'), true},
        {"ghp_abcdefghijkl1234", true},
        {"github_pat_11ABCDEFG0abcdefghij", true},
        {"xoxb-123456789012", true},
        {"sk-ant-api03-abcdefghijklmn", true},
        {"sk-proj-abcdefghijklmn", true},
        {"hf_abcdefghijklmnop", true},
        {"ghp_short", false},
        {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig", true},
        {"https://user:secret@example.com/x", true},
        {"https://example.com/x?user=a&pass=b", false},
        {"Authorization: Bearer abcdefghijkl0123", true},
        {"bearer token", false},
        {"db_password=hunter2", true},
        {"TOKEN=abc", true},
        {"api key: 123", true},
        {"client-secret = xyz", true},
        {"tokens are great", false},
        {" " + std::string(55, 'A') + " ", false},
        {" " + std::string(56, 'A') + " ", true},
        {"", false},
        {"plain notes about the project", false},
        {"\xff", true},
    };
    for (const auto& test_case : cases) {
        EXPECT_EQ(contains_secret(test_case.text), test_case.secret) << test_case.text;
    }
}

// Credential assignments as people write them: the keyword may go on after "_" or "-", and
// "=>" and ":=" assign; a keyword running straight into a letter is another word.
TEST(InspectorPrivacy, CredentialAssignments) {
    struct Case {
        std::string text;
        bool secret;
    };
    const Case cases[] = {
        {"aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", true},
        {"db_password_prod: hunter2", true},
        {"client-secret-value=abc", true},
        {"DB-PASSWORD-PROD = x", true},
        {"$db = ['password' => 'Tr0ub4dor3xyz'];", true},
        {"admin_password := Zq8vLm3n", true},
        {"'token'=>abc", true},
        // An underscore after the keyword closes it as Markdown's emphasis does (`_token_:`).
        {"the token_ = x", true},
        {"password_ => x", true},
        {"secretary: Ann", false},
        {"passwords: 3", false},
        {"tokenizer = x", false},
        {"Secretariat => closed", false},
        {"token-", false},
        {"a password_is_long is not assigned", false},
        // JSON inside a JSON string, and spreadsheet cells in their JSON form: every quote is
        // escaped with one backslash.
        {R"({"SecretString":"{\"username\": \"admin\", \"password\": \"Hx7pQ2vL\"}"})", true},
        {R"(["1","{\"user\":\"bob\",\"api_key\":\"Zk81nQ4w\"}"])", true},
        {R"({'token\': 'abc'})", true},
        {R"({\"passwords\": 3, \"tokens\": [\"a\"]})", false},
        {R"(token\ = x)", false},
        // One level deeper, three backslashes: JSON in a JSON string in JSON, or a spreadsheet
        // cell's JSON holding a JSON string. A level further, seven.
        {R"({"log": "{\"body\": \"{\\\"client_secret\\\": \\\"Rt5mWq2L\\\"}\"}"})", true},
        {R"(["{\"body\": \"{\\\"token\\\": \\\"Zk81nQ4w\\\"}\"}"])", true},
        {R"(\\\\\\\"password\\\\\\\": x)", true},
        {R"({\\\"passwords\\\": 3, \\\"tokens\\\": [\\\"a\\\"]})", false},
        {R"(token\\\ = x)", false},
        // The run is bounded: fifteen backslashes before the quote count, sixteen do not.
        {"\"token" + std::string(15, '\\') + "\": x", true},
        {"\"token" + std::string(16, '\\') + "\": x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(contains_secret(c.text), c.secret) << c.text;
}

TEST(InspectorPrivacy, SensitiveNames) {
    EXPECT_TRUE(contains_sensitive_text("a\tb"));
    EXPECT_TRUE(contains_sensitive_text("line\nbreak"));
    EXPECT_TRUE(contains_sensitive_text("evil\u202Etxt.exe"));
    EXPECT_TRUE(contains_sensitive_text("\u0085next"));
    EXPECT_TRUE(contains_sensitive_text("notes for anna@example.org.md"));
    EXPECT_FALSE(contains_sensitive_text("team@localhost"));
    EXPECT_FALSE(contains_sensitive_text("Ärger/Plan 2024.md"));
    EXPECT_FALSE(contains_sensitive_text(""));
}

TEST(InspectorPrivacy, SanitizerRedactsAddressesAndRefusesSecrets) {
    auto two = sanitize_for_ai("Write to a@example.com, b@example.org today.");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->text, "Write to [email redacted], [email redacted] today.");
    EXPECT_TRUE(two->redacted);
    auto plain = sanitize_for_ai("line one\n\tline two");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->text, "line one\n\tline two");
    EXPECT_FALSE(plain->redacted);
    EXPECT_FALSE(sanitize_for_ai("mail a@example.com\nadmin_password: x"));
    EXPECT_FALSE(sanitize_for_ai("right-to-left \u202E mark"));
    auto empty = sanitize_for_ai("");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text, "");
    EXPECT_FALSE(empty->redacted);
}

TEST(InspectorPrivacy, RedactionTakesEachCredentialToTheEndOfItsLine) {
    struct Case {
        std::string text;
        std::optional<std::string> redacted;
    };
    const Case cases[] = {
        {"key sk-proj-abcdefghijklmn and AKIAIOSFODNN7EXAMPLE, mail a@example.com.\n"
         "mail a@example.com.",
         "key [redacted]\nmail a@example.com."},
        {"ghp_abcdefghijkl1234 ghp_abcdefghijkl5678\nnext", "[redacted]\nnext"},
        {"db_password=hunter2;rest\r\nnext", "[redacted]\r\nnext"},
        {"see https://user:secret@example.com/x", "see [redacted]"},
        {"pwd=x", "[redacted]"},
        // The assignment matches first and ends before the token; the token goes all the same.
        {"curl -H \"Authorization: Bearer q7Yd2LmX9pR4sT1vW8zA3bC6\" https://x.example/v1\nok",
         "curl -H \"[redacted]\nok"},
        {"$db = ['password' => 'Tr0ub4dor3xyz'];", "$db = ['[redacted]"},
        // A secrets manager's export: the text before the escaped key stays.
        {R"({"SecretString":"{\"username\": \"admin\", \"password\": \"Hx7pQ2vL\"}"})"
         "\nnext",
         R"({"SecretString":"{\"username\": \"admin\", \")"
         "[redacted]\nnext"},
        {"x AKIAIOSFODNN7EXAMPLE wJalrXUtnFEMI/K7MDENG/bPxRfiCY", "x [redacted]"},
        // A match across a line break takes its second line to the end too.
        {"a bearer\nabcdefghijkl0123 tail\nb", "a [redacted]\nb"},
        // Adjacent lines each keep their break.
        {"pwd=x\npwd=y\n", "[redacted]\n[redacted]\n"},
        {"plain notes about the project\n", "plain notes about the project\n"},
        {"", ""},
        {"\xff", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(redact_secrets(c.text), c.redacted) << c.text;
}

// A private key's body lines match no pattern of their own (a PuTTY private line is shorter than
// a long opaque run, a PEM block's last line too), so the opening takes its whole block along.
TEST(InspectorPrivacy, RedactionTakesAPrivateKeyWithItsWholeBlock) {
    const std::string pem_body =
        "MIIBOgIBAAJBAKj34GkxFhD90vcNLYLInFEX6Ppy1tPf9Cnzj4p4WGeKLs1Pt8Qu\n"
        "KUpRKfFLfRYC9AIKjbJTWit+CqvjWYzvQwECAwEAAQ==\n";
    const std::string putty =
        "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nComment: eddsa-key\n"
        "Public-Lines: 2\nAAAAC3NzaC1lZDI1NTE5AAAAIBq8Xq0dpzNkM3R\nc2VlZA==\n"
        "Private-Lines: 1\nAAAAIGx5c3RlcnNlZWRvZnRoZWtleWZvcnRlc3RpbmdvbmzQ\n"
        "Private-MAC: 5f3c9a0e4b7d2c18e6a9f04b3d7c2e1a\n";
    struct Case {
        std::string text;
        std::string redacted;
    };
    const Case cases[] = {
        {"-----BEGIN RSA PRIVATE KEY-----\n" + pem_body + "-----END RSA PRIVATE KEY-----\nafter",
         "[redacted]\nafter"},
        {"notes\n-----begin rsa private key-----\r\n" + pem_body +
             "-----end rsa private key-----\r\nafter\r\n",
         "notes\n[redacted]\r\nafter\r\n"},
        {"-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nlQOYBGV0c3QBCADm8vQ2\n=Xy4u\n"
         "-----END PGP PRIVATE KEY BLOCK-----\nafter",
         "[redacted]\nafter"},
        {"key:\n" + putty + "after", "key:\n[redacted]\nafter"},
        // Without its closing line a block goes to the end of the text.
        {"x -----BEGIN EC PRIVATE KEY-----\nMHcCAQEE\nshort\n", "x [redacted]"},
        {"PuTTY-User-Key-File-2: ssh-rsa\nPrivate-Lines: 1\nabc\n", "[redacted]"},
        // A block closed on its own line; a closing boundary before the opening, or before a
        // second opening on its line, closes nothing.
        {"k=-----BEGIN PRIVATE KEY-----MIIB-----END PRIVATE KEY----- x\nafter",
         "k=[redacted]\nafter"},
        {"-----BEGIN PRIVATE KEY-----A-----END PRIVATE KEY----- -----BEGIN EC PRIVATE KEY-----\n"
         "MHcCAQEE\n-----END EC PRIVATE KEY-----\nafter",
         "[redacted]\nafter"},
        {"-----END X----- -----BEGIN RSA PRIVATE KEY-----\nMIIB\n-----END RSA PRIVATE KEY-----\n"
         "after",
         "-----END X----- [redacted]\nafter"},
        // Each block goes on its own; the text between them stays.
        {"-----BEGIN PRIVATE KEY-----\nMIIB\n-----END PRIVATE KEY-----\nmiddle\n" + putty + "end",
         "[redacted]\nmiddle\n[redacted]\nend"},
        {"-----BEGIN PUBLIC KEY-----\nMIIB\n-----END PUBLIC KEY-----\n",
         "-----BEGIN PUBLIC KEY-----\nMIIB\n-----END PUBLIC KEY-----\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(redact_secrets(c.text), c.redacted) << c.text;
}

// A credential that goes on over the next lines: a line continued with a backslash, and a YAML
// block scalar, whose value is the deeper lines below its key.
TEST(InspectorPrivacy, RedactionTakesAContinuedCredentialWhole) {
    struct Case {
        std::string text;
        std::string redacted;
    };
    const Case cases[] = {
        {"curl -H \"Authorization: Bearer \\\n  q7Yd2LmX9pR4sT1vW8zA3bC6\" https://x.example\nnext",
         "curl -H \"[redacted]\nnext"},
        {"export TOKEN=abc \\\n  --more \\\r\n  --last\nnext", "export [redacted]\nnext"},
        {"pwd=x\\y\nnext", "[redacted]\nnext"},
        {"pwd=x \\", "[redacted]"},
        {"db:\n  password: |\n    s3cr3tPassValue\n    second line\nnext: 1",
         "db:\n  [redacted]\nnext: 1"},
        // Blank lines inside the block go with it; those after it stay.
        {"key:\n  client_secret: >-\n    folded\n\n    more\n\n  user: bob",
         "key:\n  [redacted]\n\n  user: bob"},
        {"a:\n  b:\n    token: |2\n        deep\n          deeper\n      shallower\n    c: "
         "kept\nd: kept",
         "a:\n  b:\n    [redacted]\n    c: kept\nd: kept"},
        {"- password: >\n  v\n- next", "- [redacted]\n- next"},
        {"pwd: >2-\n  v\nk", "[redacted]\nk"},
        {"pwd: |-2\n  v\nk", "[redacted]\nk"},
        {"  password: |\n  user: x", "  [redacted]\n  user: x"},
        {"password: |", "[redacted]"},
        // Node properties (tags and anchors, in any number and order) before the indicator.
        {"password: !!str |\n    value\nnext", "[redacted]\nnext"},
        {"password: &pw |\n    value\nnext", "[redacted]\nnext"},
        {"db_password: !vault |\n  $ANSIBLE_VAULT;1.1;AES256\n  6231\nnext: 1",
         "[redacted]\nnext: 1"},
        {"  token: &t !!binary >-\n    a\n    b\n  user: x", "  [redacted]\n  user: x"},
        {"secret: !<tag:yaml.org,2002:str>\t&s\t|2 # note\n   v\nk", "[redacted]\nk"},
        {"token=!a !b |+\n  v\nk", "[redacted]\nk"},
        // Not a block-scalar header: only the line goes.
        {"password: |x\n  kept\n", "[redacted]\n  kept\n"},
        {"password: a|\n  kept\n", "[redacted]\n  kept\n"},
        {"password: !!str value |\n  kept\n", "[redacted]\n  kept\n"},
        {"password: !!str value\n  kept\n", "[redacted]\n  kept\n"},
        {"password: !!str |x\n  kept\n", "[redacted]\n  kept\n"},
        {"password: &pw \"a\"\n  kept\n", "[redacted]\n  kept\n"},
        {"password: x !!str |\n  kept\n", "[redacted]\n  kept\n"},
        // Assignments inside one run of properties: the token that ends the run decides for each.
        {"a: !password: !b !token: &c x\n  kept\n", "a: ![redacted]\n  kept\n"},
        {"a: !password: !b !token: &c\n  v\nk", "a: ![redacted]\nk"},
        {"a: !password: !b !token: &c |\n  v\nk", "a: ![redacted]\nk"},
        // Properties that end their line, on the key's line or alone on the next: the value is the
        // node on the lines deeper than the key's, whatever header or text it starts with there.
        // The next key at the key's own indentation, and what follows, stay.
        {"password: !!str\n    |\n      value\nnext", "[redacted]\nnext"},
        {"token: &tok\n  >-\n    value\nnext: 1", "[redacted]\nnext: 1"},
        {"password: !!str\n  &a |\n    value\nnext", "[redacted]\nnext"},
        {"password:\n  !!str\n  |\n    value\nnext", "[redacted]\nnext"},
        {"password: !!str\n  hunter2\n", "[redacted]\n"},
        {"password: !!str\r\n  hunter2\r\nnext", "[redacted]\r\nnext"},
        {"db:\n  password: !!str\n    |\n      value\n\n      more\n\n  user: x\nafter",
         "db:\n  [redacted]\n\n  user: x\nafter"},
        {"db:\n  token:\n    &t !!binary\n    >-\n      a\n  user: x",
         "db:\n  [redacted]\n  user: x"},
        {"db:\n  secret: !vault &s\n\n    &a\n    |\n      v\n  user: x",
         "db:\n  [redacted]\n  user: x"},
        {"password: !!str\nuser: x\n  kept", "[redacted]\nuser: x\n  kept"},
        {"  password:\n  !!str\n  kept", "  [redacted]\n  kept"},
        // A block-scalar header alone on the line after the key: the block is the lines deeper
        // than the key's line, even those no deeper than the header.
        {"password:\n  |\n  value\nnext", "[redacted]\nnext"},
        {"password:\n  !!str |\n  value\nnext", "[redacted]\nnext"},
        {"token:\n  &a >-\n  value\n\n  more\nnext: 1", "[redacted]\nnext: 1"},
        {"password:\n  |1\n value\nnext", "[redacted]\nnext"},
        {"password:\r\n  |\r\n  value\r\nnext", "[redacted]\r\nnext"},
        {"db:\n  password:\n    |\n    value\n  user: kept\nafter",
         "db:\n  [redacted]\n  user: kept\nafter"},
        {"- password:\n    !!str |\n    value\n- next", "- [redacted]\n- next"},
        {"  password:\n  |\n  kept", "  [redacted]\n  kept"},
        // A header alone at the key's own column: the body is the lines after it deeper than
        // the key's line; the next key at the key's column and what follows it stay.
        {"db:\n  password:\n  |\n    value\n  user: kept", "db:\n  [redacted]\n  user: kept"},
        {"password:\n|\n  value\nnext: 1", "[redacted]\nnext: 1"},
        {"db:\n  password:\n  |\n   value\n\n   more\n  user: kept\nafter",
         "db:\n  [redacted]\n  user: kept\nafter"},
        {"db:\n  token:\n\n  !!str >-\r\n    value\r\n  user: kept",
         "db:\n  [redacted]\r\n  user: kept"},
        {"db:\n  password:\n  !!str\n    value\n  user: kept", "db:\n  [redacted]\n  user: kept"},
        // Shallower than the key it is no YAML; still, what is deeper than the key goes with it
        // and the next key at the key's column stays.
        {"db:\n  password:\n|\n    value\n  user: kept", "db:\n  [redacted]\n  user: kept"},
        // A second assignment on a redacted line whose value starts on the next line.
        {"token=abc; auth_token:\n  hunter2value\nnext", "[redacted]\nnext"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(redact_secrets(c.text), c.redacted) << c.text;
}

// Labels as Markdown notes and Word conversions write them, and YAML keys whose value starts on
// a later line: the value goes, the text before the key and the lines after the value stay. The
// near misses come back unchanged.
TEST(InspectorPrivacy, RedactionOfMarkdownLabelsAndYamlNodesBelowTheirKey) {
    struct Case {
        std::string text;
        std::string redacted;
    };
    const Case cases[] = {
        // Emphasis and code marks, up to three, between the key and its colon or equals sign.
        {"**Password**: hunter2\nnext", "**[redacted]\nnext"},
        {"- **Token**: v\nnext", "- **[redacted]\nnext"},
        {"*Password*: v\nnext", "*[redacted]\nnext"},
        {"Set _Password_: v\nnext", "Set [redacted]\nnext"},
        {"Use `API_KEY`=v\nnext", "Use `[redacted]\nnext"},
        {"**API key**: v\nnext", "**[redacted]\nnext"},
        {"> **Password**: v\nnext", "> **[redacted]\nnext"},
        {"**Password** : v\nnext", "**[redacted]\nnext"},
        {"***Password***: v\nnext", "***[redacted]\nnext"},
        {"**`token`**= v\nnext", "**`[redacted]\nnext"},
        {"**Password:** v\nnext", "**[redacted]\nnext"},
        {"__Password__: v\nnext", "[redacted]\nnext"},
        // Underscores escaped as Markdown exports and the Word conversion write them.
        {"API\\_KEY=v\nnext", "[redacted]\nnext"},
        {"**access\\_token**: v\nnext", "**[redacted]\nnext"},
        {"connection\\_string=v\nnext", "[redacted]\nnext"},
        {"DB\\_PASSWORD=v\nnext", "[redacted]\nnext"},
        {"AWS\\_SECRET\\_ACCESS\\_KEY=v\nnext", "[redacted]\nnext"},
        {"- **MY\\_API\\_KEY**: v\nnext", "- **[redacted]\nnext"},
        // A comment as the whole value on the key's line: the node is on the lines below.
        {"password: # rotated by the vault job\n    value\n    more\nnext: 1",
         "[redacted]\nnext: 1"},
        {"password: # rotated\n  |\n    value\nnext: 1", "[redacted]\nnext: 1"},
        {"db:\n  token: # rotated\n    >-\n      value\n\n      more\n  user: kept",
         "db:\n  [redacted]\n  user: kept"},
        {"password: !!str # rotated\n  value\nnext: 1", "[redacted]\nnext: 1"},
        // Properties on the key's line, then a header at the key's column or left of it.
        {"password: !!str\n|\n  value\nnext: 1", "[redacted]\nnext: 1"},
        {"db:\n  password: &pw\n  >-\n    value\n  user: kept", "db:\n  [redacted]\n  user: kept"},
        {"db:\n  password: !!str # rotated\n\n|\n    value\n  user: kept",
         "db:\n  [redacted]\n  user: kept"},
        // A line of form feeds, vertical tabs or other white space is blank, as the pattern reads
        // it when it crosses from the key to the header.
        {"password:\n  \f\n  |\n  value\nnext: 1", "[redacted]\nnext: 1"},
        {"db:\n  password:\n\v\n  |\n    value\n  user: kept", "db:\n  [redacted]\n  user: kept"},
        {"db:\n  password: !!str\n\f\v\n  |\n    value\n  user: kept",
         "db:\n  [redacted]\n  user: kept"},
        {"password:\n  \u00a0\u3000\n  |\n  value\nnext: 1", "[redacted]\nnext: 1"},
        // In a list item the key stands after the dash.
        {"- password:\n  |\n    value\n  name: kept", "- [redacted]\n  name: kept"},
        {"- - token: # rotated\n      value\n    name: kept", "- - [redacted]\n    name: kept"},
        // Not a header: more than indicators and a comment on the line. The value's line goes.
        {"Password:\n> Ask the admin for it.\n  It rotates monthly.\nnext",
         "[redacted]\n  It rotates monthly.\nnext"},
        {"password: | not a header\n  kept", "[redacted]\n  kept"},
        {"password: !!str | x\n  kept", "[redacted]\n  kept"},
        {"password: |,\n  kept", "[redacted]\n  kept"},
        // A "#" with no white space before it is the value; a comment with no deeper line below.
        {"password=#Secr3t\n  kept", "[redacted]\n  kept"},
        {"password: # rotated\nnext: 1\n  kept", "[redacted]\nnext: 1\n  kept"},
        // Near misses: no credential here.
        {"**Passwords** are rotated monthly", "**Passwords** are rotated monthly"},
        {"**Token count**: 5", "**Token count**: 5"},
        {"**Owner**: Ada", "**Owner**: Ada"},
        {"**Password** is in the vault: ask", "**Password** is in the vault: ask"},
        {"Password****: four marks", "Password****: four marks"},
        {"API\\_KEYS=3", "API\\_KEYS=3"},
        {"**Secretary**: Ann", "**Secretary**: Ann"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(redact_secrets(c.text), c.redacted) << c.text;
}

// Labels as runbooks and dashboards write them: names in words, a note or a number after the
// name, and the value on the line after a Markdown label or in a code block below it. The value
// goes; the text before the key, a code block's closing fence and the lines after it stay. The
// near misses come back unchanged.
TEST(InspectorPrivacy, RedactionOfNamedNotedAndFencedLabels) {
    struct Case {
        std::string text;
        std::string redacted;
    };
    const std::string note32(32, 'n');
    const Case cases[] = {
        // Key names in words, joined, or with underscores (also escaped) or hyphens.
        {"Secret key: v\nnext", "[redacted]\nnext"},
        {"**Secret key**: v\nnext", "**[redacted]\nnext"},
        {"Secret access key: v\nnext", "[redacted]\nnext"},
        {"AWS Secret Access Key: v\nnext", "AWS [redacted]\nnext"},
        {"SecretKey=v\nnext", "[redacted]\nnext"},
        {"ENCRYPTION_KEY=v\nnext", "[redacted]\nnext"},
        {"Master key: v\nnext", "[redacted]\nnext"},
        {"signing-key = v\nnext", "[redacted]\nnext"},
        {"Signing\\_Key: v\nnext", "[redacted]\nnext"},
        {"masterkey=v\nnext", "[redacted]\nnext"},
        // A note in parentheses, or a number, between the name and its colon.
        {"Password (prod): v\nnext", "[redacted]\nnext"},
        {"**Password (staging)**: v\nnext", "**[redacted]\nnext"},
        {"DB password (read-only): v\nnext", "DB [redacted]\nnext"},
        {"Token (CI): v\nnext", "[redacted]\nnext"},
        {"Password 2: v\nnext", "[redacted]\nnext"},
        {"Password2: v\nnext", "[redacted]\nnext"},
        {"Password (" + note32 + "): v\nnext", "[redacted]\nnext"},
        {"Password (prod): v \t\nnext", "[redacted]\nnext"},
        {"password2 = v\nnext", "[redacted]\nnext"},
        // The label's closing marks before the note or the number.
        {"**Password** (prod): v\nnext", "**[redacted]\nnext"},
        {"- **Password** (prod): v\nnext", "- **[redacted]\nnext"},
        {"**Token** (CI): v\nnext", "**[redacted]\nnext"},
        {"`API_KEY` (prod): v\nnext", "`[redacted]\nnext"},
        {"**Password** 2: v\nnext", "**[redacted]\nnext"},
        {"**Password** (prod):\n\nv\nnext", "**[redacted]\nnext"},
        // The value on the line after a label whose marks close after its colon.
        {"**Password:**\nv\nnext", "**[redacted]\nnext"},
        {"*Token:*\nv\nnext", "*[redacted]\nnext"},
        {"__Secret:__\nv\nnext", "[redacted]\nnext"},
        // A code block below the label holds the value: its body goes, its closing fence stays.
        {"Password:\n```\nv1\nv2\n```\nnext", "[redacted]\n```\nnext"},
        {"**API token**:\n\n```text\nv\n```\nnext", "**API [redacted]\n```\nnext"},
        {"**Password:**\n~~~~\nv1\n~~~\nv2\n~~~~\nnext", "**[redacted]\n~~~~\nnext"},
        {"- Password:\n  ```\n  v\n  ```\n- next", "- [redacted]\n  ```\n- next"},
        {"Password:\n```\n```\nnext", "[redacted]\n```\nnext"},
        {"Password:\n```\nv1\nv2", "[redacted]"},
        // A fence that ends the key's line opens the block, as one on the next line does. Only a
        // run of the same mark, at least as long, closes it.
        {"Password: ```\nv1\nv2\n```\nnext", "[redacted]\n```\nnext"},
        {"Password: ```text\nv\n```\nnext", "[redacted]\n```\nnext"},
        {"Password:```\nv1\nv2\n```\nnext", "[redacted]\n```\nnext"},
        {"Token: ~~~\nv\n~~~\nnext", "[redacted]\n~~~\nnext"},
        {"**Password:** ```\nv\n```\nnext", "**[redacted]\n```\nnext"},
        {"Password: ````\nv1\n```\nv2\n~~~~\nv3\n````\nnext", "[redacted]\n````\nnext"},
        {"Password: ```\nv1\nv2", "[redacted]"},
        {"Password: ```\n```\nnext", "[redacted]\n```\nnext"},
        {"Password (env: prod): ```\nv1\nv2\n```\nnext", "[redacted]\n```\nnext"},
        // A fence under a list item's key stands at the item's column, up to three deeper.
        {"1. Password:\n   ```\n   v\n   ```\nnext", "1. [redacted]\n   ```\nnext"},
        {"10. Password:\n       ```\n    v\n    ```\nnext", "10. [redacted]\n    ```\nnext"},
        // Inline code is no fence: only the value's line goes.
        {"Password:\n```v```\nnext", "[redacted]\nnext"},
        {"Password: ```v```\nkept\n```\nnext", "[redacted]\nkept\n```\nnext"},
        // Near misses: no credential here.
        {"Secret Santa: Ann", "Secret Santa: Ann"},
        {"Secret keys are rotated monthly", "Secret keys are rotated monthly"},
        {"Master keys: 3 copies", "Master keys: 3 copies"},
        {"Primary key: id", "Primary key: id"},
        {"Key: v", "Key: v"},
        {"Password (see below)", "Password (see below)"},
        {"Password (8+ chars) is required: yes", "Password (8+ chars) is required: yes"},
        {"Passwords (all): v", "Passwords (all): v"},
        {"Password (" + note32 + "n): v", "Password (" + note32 + "n): v"},
        {"Password (a (b)): v", "Password (a (b)): v"},
        {"Password (prod\n): v", "Password (prod\n): v"},
        {"Password 1234: v", "Password 1234: v"},
        {"Notes:\n```\ncode\n```\n", "Notes:\n```\ncode\n```\n"},
        {"Password (prod): see the vault", "Password (prod): see the vault"},
        {"Password ()\n: v", "Password ()\n: v"},
        // Program code and its documentation: calls, signatures and parameters described in a
        // docstring are no labels, nor is a prompt's note.
        {"def get_token(self):\n    return self._token\n",
         "def get_token(self):\n    return self._token\n"},
        {"def get_token (self):\n    return self._token\n",
         "def get_token (self):\n    return self._token\n"},
        {"def refresh_token(self, user):\n    pass\n",
         "def refresh_token(self, user):\n    pass\n"},
        {"class Password(Field):\n    pass\n", "class Password(Field):\n    pass\n"},
        {"get token(): string {\n", "get token(): string {\n"},
        {"function readApiKey(path: string): string {\n",
         "function readApiKey(path: string): string {\n"},
        {"Secret(const Secret&) = delete;\n", "Secret(const Secret&) = delete;\n"},
        {" *     nextToken (): void\n", " *     nextToken (): void\n"},
        {"    token (str): The encoded token.\n", "    token (str): The encoded token.\n"},
        {"password (str, optional): The user's password.\n",
         "password (str, optional): The user's password.\n"},
        {"Args:\n    token (str):\n        The encoded token.\n",
         "Args:\n    token (str):\n        The encoded token.\n"},
        {"Enter passphrase (empty for no passphrase):\nEnter same passphrase again:\n",
         "Enter passphrase (empty for no passphrase):\nEnter same passphrase again:\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(redact_secrets(c.text), c.redacted) << c.text;
        EXPECT_EQ(contains_secret(c.text), c.redacted != c.text) << c.text;
    }
}

// Values after a note as people write them, fenced values one after another, indented fences
// and lines that only mention a fence. Every text that counts as holding a credential loses
// something to the redaction, and every other text comes back whole.
TEST(InspectorPrivacy, RedactionOfNotedValuesAndFencesAroundAKey) {
    struct Case {
        std::string text;
        std::string redacted;
    };
    const Case cases[] = {
        // After a note: one word of any characters but blanks, or a quoted string, which a comment
        // or a remark may follow; a fence with or without an info word, on the key's line or below.
        {"Password (prod): Xk9;t1}xMMd\nnext", "[redacted]\nnext"},
        {"Password (prod): 4KHaLb,4PRK8w\nnext", "[redacted]\nnext"},
        {"Password (prod): hunter2  # rotate monthly\nnext", "[redacted]\nnext"},
        {"Password (prod): hunter2 // rotate monthly\nnext", "[redacted]\nnext"},
        {"API key (prod): Zk81nQ4wPbY3 (rotated 2026)\nnext", "[redacted]\nnext"},
        {"Password (prod): \"open sesame\"\nnext", "[redacted]\nnext"},
        {"{\"Password (prod)\": \"x\"}\nnext", "{\"[redacted]\nnext"},
        {"Password (prod):\n  'open sesame' (old)\nnext", "[redacted]\nnext"},
        {"Password (prod): ``` text\nv\n```\nnext", "[redacted]\n```\nnext"},
        {"Password (prod):\n``` text\nv\n```\nnext", "[redacted]\n```\nnext"},
        {"Token (CI): ~~~\nv\n~~~\nnext", "[redacted]\n~~~\nnext"},
        // A label in emphasis marks: its value is the rest of its line or the line below, whole,
        // and closing marks after the operator are no value.
        {"**Password (prod):**\ncorrect horse battery staple\nnext", "**[redacted]\nnext"},
        {"**Password (prod):** correct horse battery staple\nnext", "**[redacted]\nnext"},
        {"**Password** (prod): correct horse battery\nnext", "**[redacted]\nnext"},
        {"_Token_ (CI): two words\nnext", "[redacted]\nnext"},
        {"**Password (prod)**:\n\ncorrect horse\nnext", "**[redacted]\nnext"},
        // Docstrings and parameter lists: a description of several words after a plain label, on
        // its line or below it, and code marks, which are no emphasis.
        {"password (bool, optional): Enable password input.\n",
         "password (bool, optional): Enable password input.\n"},
        {"`token` (str): The token.\n", "`token` (str): The token.\n"},
        {"Args:\n    password (str):\n        The user's password.\n",
         "Args:\n    password (str):\n        The user's password.\n"},
        {"Password (prod): hunter2 rotates monthly\n",
         "Password (prod): hunter2 rotates monthly\n"},
        {"Password (prod): \"a\" and \"b\"\n", "Password (prod): \"a\" and \"b\"\n"},
        {"Write it as Password (prod): ``` then the value.\n",
         "Write it as Password (prod): ``` then the value.\n"},
        // Two fenced values in a row: a fence that ends a key's line opens a block for the
        // pairing, so the fences after its closing fence pair as they would without it.
        {"DB password: ```\nv1\n```\n\nAPI token:\n```\nv2\n```\nnext",
         "DB [redacted]\n```\n\nAPI [redacted]\n```\nnext"},
        {"DB password: ~~~\nv1\n~~~\n\nAPI token:\n~~~\nv2\n~~~\nnext",
         "DB [redacted]\n~~~\n\nAPI [redacted]\n~~~\nnext"},
        {"Password: ```\nv1\n```\nToken: ```\nv2\n```\nnext",
         "[redacted]\n```\n[redacted]\n```\nnext"},
        // A key's fence inside an example block opens a block that ends with the example's body
        // at the latest.
        {"````md\nPassword: ```\nv\n```\n````\nnext", "````md\n[redacted]\n```\n````\nnext"},
        {"```md\nPassword: ~~~\nv\n```\nnext", "```md\n[redacted]\n```\nnext"},
        // Indented code below a key is its value, through its last indented line; inside a block
        // opened at the key's end, a run indented four columns deeper than the key is content.
        {"Password:\n    ```\n    v\n    ```\nnext", "[redacted]\nnext"},
        {"Password:\n    ```\n    v\n\nnext", "[redacted]\n\nnext"},
        {"- Password:\n      ```\n      v\nnext", "- [redacted]\nnext"},
        {"Password: ```\nv\n    ```\nw\n```\nnext", "[redacted]\n```\nnext"},
        {"- Password: ```\n  v\n  ```\n- next", "- [redacted]\n  ```\n- next"},
        // A line that only mentions a fence: the key's line goes, and the paragraphs after it stay.
        {"Write it as Password: ``` then the value.\n\nParagraph two.\n\nParagraph three.\n",
         "Write it as [redacted]\n\nParagraph two.\n\nParagraph three.\n"},
        {"Token: ~~~ (ask the on-call engineer)\nnext\n", "[redacted]\nnext\n"},
        {"Password: ``` ```\nnext\n", "[redacted]\nnext\n"},
        {"Password: ``` c++\nv\n```\nnext", "[redacted]\n```\nnext"},
        // A block's closing fence is no value below a key, and opens nothing.
        {"```console\n$ ssh-keygen\nEnter passphrase (empty for no passphrase):\n```\nafter\n",
         "```console\n$ ssh-keygen\nEnter passphrase (empty for no passphrase):\n```\nafter\n"},
        {"```\nPassword:\n\n```\nafter\n```\nlast\n", "```\nPassword:\n\n```\nafter\n```\nlast\n"},
        {"```\nEnter password:\n```\nToken:\n```\nv\n```\nnext",
         "```\nEnter password:\n```\n[redacted]\n```\nnext"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(redact_secrets(c.text), c.redacted) << c.text;
        EXPECT_EQ(contains_secret(c.text), c.redacted != c.text) << c.text;
    }
}

}  // namespace
}  // namespace quillet
