/*
 * Turns the sandbox's command-line arguments into SandboxOptions and supplies the help text. A
 * table maps each valued flag name to a setter closure, built mostly from three small factories
 * that check a range or format before storing into one options field; bare switches are matched
 * inline ahead of the table. Arguments are scanned once, in order, and the first unknown name,
 * missing value or rejected value stops the scan and returns a message together with whatever
 * options were set before it. Two combinations that depend on --tls-port are checked only after
 * the whole scan, so flag order does not matter for them.
 */
#include "sandbox_options.h"

#include <charconv>
#include <functional>
#include <map>

namespace zantiro::sandbox {

namespace {

// Accepts only a whole decimal number within [low, high] and leaves out untouched on failure. For
// example, "8080" passes for the port, "12x" fails because from_chars stops before the end, "" and
// " 5" fail because nothing is parsed, and "70000" parses but fails the range check against 65535.
bool parse_int(const std::string& text, long long low, long long high, long long& out) {
  long long v = 0;
  const auto* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, v);
  // The p != end test is what rejects trailing text; from_chars alone would accept "12" out of
  // "12abc".
  if (ec != std::errc() || p != end || v < low || v > high) return false;
  out = v;
  return true;
}

// Accepts a fraction from 0 to 1 inclusive, with the whole text consumed. For example, "0.25"
// passes, "1.5" fails the range and "0.5x" fails because used is 3 of 4 characters. stod throws
// when nothing converts or the value overflows, and the catch turns that into false.
bool parse_rate(const std::string& text, double& out) {
  try {
    std::size_t used = 0;
    const double v = std::stod(text, &used);
    // The range test is negated rather than written as v < 0 || v > 1 so that NaN, which fails
    // every comparison, is rejected too.
    if (used != text.size() || !(v >= 0.0 && v <= 1.0)) return false;
    out = v;
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

ParsedOptions parse_sandbox_options(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  SandboxOptions& o = parsed.options;

  // Builds a setter bound by reference to one options field. The field changes only when the text
  // passes parse_int, and the checked long long is then cast to the field's own type. All these
  // closures hold references into parsed.options, so they may only be called while this function
  // runs.
  auto int_flag = [](auto& field, long long low, long long high) {
    return [&field, low, high](const std::string& v) {
      long long n = 0;
      if (!parse_int(v, low, high, n)) return false;
      field = static_cast<std::remove_reference_t<decltype(field)>>(n);
      return true;
    };
  };
  // The field is written only when parse_rate succeeds.
  auto rate_flag = [](double& field) {
    return [&field](const std::string& v) { return parse_rate(v, field); };
  };
  // Stores the value even when it is empty but reports an empty value as bad, so "--hang-host="
  // ends the parse with an error.
  auto text_flag = [](std::string& field) {
    return [&field](const std::string& v) {
      field = v;
      return !v.empty();
    };
  };

  // Keys are exact full names with the leading "--", so abbreviations are unknown arguments. Every
  // entry takes its value either as "--name=value" or as the next argument.
  const std::map<std::string, std::function<bool(const std::string&)>> valued = {
      {"--port", int_flag(o.port, 0, 65535)},
      {"--items", int_flag(o.items, 0, 1000000)},
      {"--seed",
       [&o](const std::string& v) {
         long long n = 0;
         // The seed goes through the signed parser, so the largest seed accepted is INT64_MAX even
         // though the field is unsigned 64-bit.
         if (!parse_int(v, 0, INT64_MAX, n)) return false;
         o.seed = static_cast<std::uint64_t>(n);
         return true;
       }},
      {"--latency-ms", int_flag(o.latency_ms, 0, 600000)},
      {"--credentials", int_flag(o.credentials, 0, 1000)},
      {"--invalid-credentials", int_flag(o.invalid_credentials, 0, 1000)},
      {"--shops", int_flag(o.shops, 1, 1000)},
      {"--page-size", int_flag(o.page_size, 1, 1000)},
      {"--hang-rate", rate_flag(o.hang_rate)},
      {"--reset-rate", rate_flag(o.reset_rate)},
      {"--truncate-rate", rate_flag(o.truncate_rate)},
      {"--garbage-rate", rate_flag(o.garbage_rate)},
      {"--fault-attempts", int_flag(o.fault_attempts, 0, 1000000)},
      {"--credential-delay-ms", int_flag(o.credential_delay_ms, 0, 600000)},
      {"--rate-limit-rate", rate_flag(o.rate_limit_rate)},
      {"--missing-rate", rate_flag(o.missing_rate)},
      {"--empty-pictures-rate", rate_flag(o.empty_pictures_rate)},
      {"--bad-pictures-rate", rate_flag(o.bad_pictures_rate)},
      {"--hang-picture-rate", rate_flag(o.hang_picture_rate)},
      {"--hang-host", text_flag(o.hang_host)},
      {"--huge-pictures", int_flag(o.huge_pictures_mb, 0, 4096)},
      {"--shared-pictures", int_flag(o.shared_pictures, 0, 100)},
      {"--ban-seconds", int_flag(o.ban_seconds, 0, 86400)},
      {"--daily-quota", int_flag(o.daily_quota, 0, 1000000000)},
      {"--emoji-titles", rate_flag(o.emoji_titles)},
      {"--suffixed-pictures", rate_flag(o.suffixed_pictures)},
      {"--protocol-relative-pictures", rate_flag(o.protocol_relative_pictures)},
      {"--webp-rate", rate_flag(o.webp_rate)},
      {"--tls-port", int_flag(o.tls_port, 0, 65535)},
      {"--tls-cert-out", text_flag(o.tls_cert_out)},
      {"--missing-items",
       [&o](const std::string& v) {
         // Splits on commas; the loop runs while start <= size so that a trailing comma still
         // yields a final, empty id. Trace "5,7": comma at 1 gives "5" and start 2; no further
         // comma, so comma becomes 3, giving "7" and start 4, which ends the loop.
         std::size_t start = 0;
         while (start <= v.size()) {
           auto comma = v.find(',', start);
           if (comma == std::string::npos) comma = v.size();
           const std::string id = v.substr(start, comma - start);
           // Any empty piece fails, so "", ",5", "5,," and "5," are all bad values; each id must
           // be digits only.
           if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) return false;
           // A set, so duplicate ids collapse, and repeating the flag adds to the ids already
           // collected.
           o.missing_items.insert(id);
           start = comma + 1;
         }
         return true;
       }},
      {"--credential",
       [&o](const std::string& v) {
         // Either side may be empty: a document entry that cannot sign.
         const auto colon = v.find(':');
         // The split is at the first colon, so a secret may itself contain colons: "k:a:b" gives
         // key "k" and secret "a:b". Each flag appends one pair, keeping command-line order.
         if (colon == std::string::npos) return false;
         o.fixed_credentials.emplace_back(v.substr(0, colon), v.substr(colon + 1));
         return true;
       }},
      {"--write-server-ini", text_flag(o.write_server_ini)},
      {"--write-list", text_flag(o.write_list)},
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Bare switches are compared whole before any "=" split, so "--help=1" is not a switch; it
    // reaches the table lookup and fails as an unknown argument.
    if (a == "--help" || a == "-h") {
      o.help = true;
      continue;
    }
    if (a == "--version") {
      o.version = true;
      continue;
    }
    if (a == "--error-all") {
      o.error_all = true;
      continue;
    }
    if (a == "--pretty-answers") {
      o.pretty_answers = true;
      continue;
    }
    if (a == "--shared-empty-first") {
      o.shared_empty_first = true;
      continue;
    }
    // The name defaults to the whole argument. Only arguments that start with "--" and contain "="
    // are split, at the first "=", so "--hang-host=a=b" gives the value "a=b".
    std::string name = a, value;
    bool has_value = false;
    if (const auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      has_value = true;
    }
    // An argument that does not start with "--", such as "-x" or a stray value, is never split and
    // so is reported as unknown here.
    const auto it = valued.find(name);
    if (it == valued.end()) {
      parsed.error = "unknown argument: " + a;
      return parsed;
    }
    if (!has_value) {
      // A valued flag as the last argument, with no "=", has nothing to take.
      if (i + 1 >= args.size()) {
        parsed.error = "missing value for " + name;
        return parsed;
      }
      // The next argument is taken as the value whatever it looks like, and i skips past it. For
      // example, "--port --items" offers "--items" as the port, which then fails as a bad value.
      value = args[++i];
    }
    // The message repeats the value as received, which was cut at the first "=" or taken whole
    // from the next argument.
    if (!it->second(value)) {
      parsed.error = "bad value for " + name + ": " + value;
      return parsed;
    }
  }
  // --tls-port accepts only 0 to 65535, so a negative tls_port here can only be the value it had
  // before parsing. When both conditions hold, only the protocol-relative message is kept.
  if (o.tls_port < 0 && o.protocol_relative_pictures > 0)
    parsed.error = "--protocol-relative-pictures needs --tls-port";
  else if (o.tls_port < 0 && !o.tls_cert_out.empty())
    parsed.error = "--tls-cert-out needs --tls-port";
  // On error, the options returned hold whatever was set before the failure; main checks error
  // before it looks at help or version.
  return parsed;
}

// main prints this verbatim for --help. It describes the flags by hand, so any change to the
// valued table or the switches above has to be reflected here.
std::string sandbox_help_text() {
  return R"(zantiro-sandbox: a deterministic simulated marketplace on 127.0.0.1

usage: zantiro-sandbox [--port P] [--items N] [--seed S] [--latency-ms L]
                       [--credentials K] [--invalid-credentials M]
                       [--shops S] [--page-size P] [--pretty-answers]
                       [fault switches]
                       [--tls-port P [--tls-cert-out PATH]]
                       [--write-server-ini PATH] [--write-list PATH]
       zantiro-sandbox --version

The first line on standard output is "listening on http://127.0.0.1:PORT";
nothing else is written there. Logs go to standard error. SIGTERM or SIGINT
ends the program.

Marketplace:
  --port P               port on 127.0.0.1 (0, the default, picks a free one)
  --items N              number of generated items (default 60)
  --seed S               seed of everything generated (default 1); the same
                         seed and flags give the same bytes
  --credentials K        credentials in /zntr_api/app3.xml (default 3)
  --credential KEY:SECRET  use this credential instead of generated ones
                         (repeat the flag for more; --credentials is then
                         ignored); KEY or SECRET may be empty ("KEY:",
                         ":SECRET"), which serves an entry that cannot sign:
                         the gateway refuses every request made with it
  --invalid-credentials M  the first M credentials are unknown to the gateway,
                         so clients must rotate to the next one
  --shops S              number of shops (default 4); items are spread over
                         them, a shop may stay empty when there are few items
  --page-size P          items per listing page (default 20)
  --shared-pictures N    every description also shows N pictures that all
                         items of its shop share (default 0), at the end, as
                         <p><img src="http://HOST:PORT/img/shop/S_K.EXT"></p>
                         (shop S, K from 1; hosts and types alternate), the
                         same address in every description of the shop, like
                         a banner or a size chart
  --shared-empty-first   the first request for each shared picture (any
                         /img/shop/ address) answers 200 with an empty body;
                         later requests get the bytes
  --pretty-answers       gateway answers (items and errors) come pretty-printed,
                         as the platform's test environment served them: one
                         element per line, indented, every leaf value on a line
                         of its own between its tags; the values are the same
  --tls-port P           also serve everything over HTTPS on 127.0.0.1:P (0
                         picks a free port; GET /_diag/tls-port tells it) with
                         a self-signed certificate made at start (P-256, CN
                         and subjectAltName 127.0.0.1, subjectAltName also
                         DNS:localhost, valid from an hour ago for 30 days);
                         HTTPS answers always come whole: the fault switches
                         that hang, stall, cut or reset act on HTTP only
  --tls-cert-out PATH    write that certificate (PEM) to PATH before the
                         listening line, so clients can trust it
  --write-server-ini PATH  write the endpoints file ([server] section) that
                         points every endpoint at this sandbox
  --write-list PATH      write the item-list file of all items
                         (name||id||price||address, GBK, CR LF)

Shops are told apart by host name: shopN.localhost:PORT (N from 1) serves
shop N's search and listing pages (curl and most resolvers map *.localhost to
the loopback address). Item pages, the gateway, pictures and the news and help
pages answer on any host name.

Routes:
  /zntr_api/app3.xml, /zntr_api//app3.xml   the credential document
  /router/rest                                the open-platform gateway
                                              (taobao.item.get, md5 signature)
  /item.htm?id=ID                             item page (GBK)
  shopN.localhost: /search.htm?search=y       shop search page with count and pager
  shopN.localhost: /search.htm?&pageNum=K     shop listing page K (also with
                                              &search=y&scid=X or &catId=X)
  shopN.localhost: /category-X.htm            a category list page
  /img/...                                    pictures (PNG, JPEG, GIF);
                                              NAME_400x400.jpg, NAME_Q90.jpg
                                              and NAME_.webp are the host's
                                              smaller variants of NAME (4x4
                                              pixels; JPEG, JPEG, WebP)
  /news.htm, /help.htm                        the vendor's news and help pages
  /_diag/...                                  diagnostics for client tests:
     echo (any method), status/N, set-cookies, hang, stall?bytes=N,
     bytes?n=N, reset, connections, tls-port (404 without --tls-port),
     short?n=N: Content-Length N, the first N/2 bytes of a PNG, then close,
     chunked?n=N: N bytes, a PNG's followed by zeros, in chunks with no
       length announced,
     redirect?to=URL: a 302 to URL (the rest of the query, so "&" may
       stay raw; %XX undone; send a "?" of URL as %3F); the sandbox
       itself never contacts URL,
     gateway-log: the gateway requests so far, one line "num_iid app_key"
       each in arrival order (faulty answers included); ?reset=1 answers
       the same and empties the log,
     requests: every request so far except those to /_diag/, as text: a
       first line "total N", then one line "COUNT TARGET" per distinct
       target (path and query as received), sorted by target (bytewise);
       ?reset=1 answers the same and starts counting afresh,
     credential-calls: one line "KEY COUNT" per credential of the document,
       in its order: the signed taobao.item.get calls made with that key,
       whatever they were answered; ?reset=1 answers the same and starts
       counting afresh (and so gives every key its --daily-quota again)

Listing layouts: shop N shows its items in layout (N-1) mod 4 of the crawl's
templates: 0 "普通", 1 "旺铺", 2 "店铺街", 3 "新天猫". Odd shops show the pager as
<span class="page-info">K/P</span>, even shops as <b class="ui-page-s-len">K/P</b>.
Item I (from 0) belongs to shop (I mod S)+1. Cases the crawl must live with:
  - "普通" and "新天猫" shops: every fifth item of a listing (positions 5, 10,
    ...) links without "&" after its id, so the crawl skips it;
  - "旺铺" shops leave out the price of the last item of every page;
  - "店铺街" shops repeat the previous page's last item first on pages 2..P;
  - a shop without items (more shops than items) answers with an empty page;
  - a search address (searcy_type=...&pageNum=) reads its page from pageNum;
  - /category-X.htm is the first page of category X (catId X).
Item pages of ids divisible by 3 carry a zero byte in their script; titles
hold "&", ".", "?", "*" and "|" now and then; mall (layout 3) item pages end
their title in "-tmall.com天猫", the others in "-淘宝网".

Fault switches (a rate R is 0..1, decided deterministically per request
address or item id, so the same request always meets the same fault):
  --latency-ms L         wait L ms before every gateway, page and picture answer
  --credential-delay-ms L  wait L ms before answering the credential document
                         (default 0)
  --hang-rate R          accept and never answer (gateway, pages, pictures)
  --hang-picture-rate R  the same, for picture addresses (/img/) only
  --hang-host NAME       every picture asked for under host name NAME (e.g.
                         pics.localhost) hangs: a picture host that died
  --huge-pictures MB     every picture answered whole is MB MiB: its own bytes
                         followed by zeros, sent in chunks with no length
                         announced (a peer that sends far more than any
                         picture needs; the sandbox itself holds none of it)
  --reset-rate R         close the connection with a reset, no answer
  --truncate-rate R      announce the full length, send half, close
  --garbage-rate R       answer 200 with random bytes instead of the content
  --fault-attempts N     --hang-rate, --reset-rate, --truncate-rate and
                         --garbage-rate hit only the first N requests of each
                         address (the gateway: of each item id); later ones
                         are answered whole (default 0: every request)
  --error-all            the gateway refuses every credential (error answer)
  --rate-limit-rate R    the gateway answers a rate-limit error (decided per
                         item id and credential, so rotating may get through):
                         code 7 "App Call Limited", sub_code
                         accesscontrol.limited-by-api-access-count, sub_msg
                         "This ban will last for 1 more seconds"
  --ban-seconds N        from the first gateway call on, for N seconds, every
                         signed item call answers code 7 "App Call Limited",
                         sub_code accesscontrol.limited-by-api-access-count,
                         sub_msg "This ban will last for K more seconds" (K:
                         the seconds left, rounded up, at least 1)
  --daily-quota N        each credential answers its first N signed item calls
                         (counted as in /_diag/credential-calls) as usual and
                         every later one with code 7, sub_code
                         accesscontrol.limited-by-app-access-count, sub_msg
                         "This ban will last for 3600 more seconds"; N may be 0
  --emoji-titles R       titles hold an emoji (U+1F600) and a rare ideograph
                         (U+20000) right after the product word, e.g.
                         "新款连衣裙😀𠀀 Z1000", for items at that rate (by
                         item id); the gateway's UTF-8 answers carry them, the
                         GBK pages and the --write-list file show each as "?"
  --missing-items ID,... the gateway reports these items as missing and their
                         item pages say so
  --missing-rate R       items missing at that rate (by item id)
  --empty-pictures-rate R  pictures answer 200 with an empty body
  --bad-pictures-rate R  pictures answer what is no picture, one of (by
                         address): 404 with an HTML page, 500, an HTML page
                         with 200, or 200 with random bytes of no picture format
  --webp-rate R          pictures answer WebP bytes (image/webp) whatever
                         their name says, at that rate (by address)
  --suffixed-pictures R  main and property picture addresses in gateway
                         answers end in one of the host suffixes
                         "_400x400.jpg", "_.webp", "_Q90.jpg"
                         (".../x.jpg_400x400.jpg"), at that rate (by address);
                         the suffixed address answers the smaller variant, the
                         address without the suffix the original
  --protocol-relative-pictures R  main, property and description picture
                         addresses in gateway answers start with
                         "//127.0.0.1:TLSPORT/img/..." instead of
                         "http://HOST:PORT/img/...", at that rate (by address);
                         needs --tls-port
)";
}

}  // namespace zantiro::sandbox
