#!/usr/bin/env bash
# Writes the seed inputs of every fuzz target into fuzz/corpus/<target>/ from
# a sandbox started here: gateway answers (item, missing item, rate limit,
# refused credential; compact and pretty-printed), the credential document,
# item and listing pages of every layout, pictures, item-list and settings
# files. The files are committed; run this again only when the sandbox's
# material changes. Every request goes to the sandbox on 127.0.0.1.
#
# Usage: fuzz/make_corpus.sh [BUILD]   (a build tree with zantiro-sandbox;
#                                       default build/release)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
sandbox="$build/zantiro-sandbox"
[ -x "$sandbox" ] || { echo "make_corpus: no $sandbox; build zantiro-sandbox first" >&2; exit 1; }
corpus="$root/fuzz/corpus"
work="$(mktemp -d /tmp/zantiro-corpus.XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# start NAME FLAGS...: starts a sandbox and sets $port to its port.
start() {
  local name="$1"
  shift
  "$sandbox" --port 0 "$@" >"$work/$name.out" 2>"$work/$name.log" &
  pids+=($!)
  for _ in $(seq 1 200); do
    [ -s "$work/$name.out" ] && break
    sleep 0.05
  done
  port="$(sed -n 's|^listening on http://127.0.0.1:||p' "$work/$name.out")"
  [ -n "$port" ] || { echo "make_corpus: the sandbox did not start" >&2; exit 1; }
}

market=(--items 12 --shops 4 --page-size 3 --seed 7 --invalid-credentials 1 --missing-rate 0.25
  --rate-limit-rate 0.25)
start plain "${market[@]}" --write-list "$work/list.txt" --write-server-ini "$work/server.ini"
plain_port="$port"
pretty_port=""
if "$sandbox" --help 2>&1 | grep -q -- '--pretty-answers'; then
  start pretty "${market[@]}" --pretty-answers
  pretty_port="$port"
fi

get() { curl -s --max-time 10 "$@"; }
credentials="$(get "http://127.0.0.1:$plain_port/zntr_api/app3.xml")"
# One credential per line of the document; elements nested in one are no credentials.
pairs="$(printf '%s' "$credentials" | LC_ALL=C grep -a -E '^ *<(app|key) ' |
  LC_ALL=C sed 's/^[^>]*appkey="\([^"]*\)" appsecret="\([^"]*\)".*/\1 \2/')"
refused_key="$(echo "$pairs" | sed -n 1p)"  # unknown to the gateway (--invalid-credentials 1)
valid_key="$(echo "$pairs" | sed -n 2p)"

# answer PORT "KEY SECRET" ID: one signed taobao.item.get request, as the run signs it.
answer() {
  local key="${2% *}" secret="${2#* }" id="$3" stamp="2026-12-13 10:00:00"
  local fields='prop_img.url,prop_img.properties,item_img.url,desc,title,cid,price,num,post_fee,input_str,input_pids,seller_cids,props,input_pids,input_str,property_alias,sku,outer_id,approve_status,has_discount,has_invoice,has_warranty,has_showcase,valid_thru,list_time,modified,delist_time,postage_id,location,freight_payer,post_fee,express_fee,ems_fee,has_warranty '
  local sign query
  sign="$(printf '%s' "${secret}app_key${key}fields${fields}formatxmlmethodtaobao.item.getnum_iid${id}sign_methodmd5timestamp${stamp}v2.0${secret}" |
    md5sum | cut -c1-32 | tr a-f A-F)"
  query="app_key=$key&fields=$fields&format=xml&method=taobao.item.get&num_iid=$id&sign_method=md5&timestamp=$stamp&v=2.0&sign=$sign"
  get "http://127.0.0.1:$1/router/rest?${query// /%20}"
}

ids="$(iconv -f GBK -t UTF-8 "$work/list.txt" | tr -d '\r' | awk -F'[|][|]' '{print $2}')"
mkdir -p "$work/answers"
items=0 missing=0 limited=0
for id in $ids; do
  for form in compact pretty; do
    p="$plain_port"
    if [ "$form" = pretty ]; then
      [ -n "$pretty_port" ] || continue
      p="$pretty_port"
    fi
    body="$(answer "$p" "$valid_key" "$id")"
    case "$body" in
      *"<item_get_response>"*) [ $items -lt 4 ] && printf '%s' "$body" >"$work/answers/item-$id-$form.xml" && items=$((items + 1)) ;;
      *"item-not-exist"*) [ $missing -lt 2 ] && printf '%s' "$body" >"$work/answers/missing-$form.xml" && missing=$((missing + 1)) ;;
      *"App Call Limited"*) [ $limited -lt 2 ] && printf '%s' "$body" >"$work/answers/rate-limit-$form.xml" && limited=$((limited + 1)) ;;
    esac
  done
done
first_id="$(echo "$ids" | head -n 1)"
answer "$plain_port" "$refused_key" "$first_id" >"$work/answers/refused-compact.xml"
[ -n "$pretty_port" ] && answer "$pretty_port" "$refused_key" "$first_id" >"$work/answers/refused-pretty.xml"
# Without the platform's switch, pretty-print like its test environment: every
# leaf value on its own indented line.
if [ -z "$pretty_port" ]; then
  for f in "$work"/answers/item-*-compact.xml; do
    python3 -c 'import sys, xml.dom.minidom as m; sys.stdout.write(m.parseString(open(sys.argv[1], "rb").read()).toprettyxml(indent="  "))' \
      "$f" >"${f%-compact.xml}-pretty.xml"
  done
fi

rm -rf "$corpus"
mkdir -p "$corpus"/{xml_document_fuzz,item_answer_fuzz,listing_page_fuzz,text_helpers_fuzz,picture_type_fuzz,store_files_fuzz}

# xml_document_fuzz: byte 0 picks the load flags (0: as the run loads answers,
# 2: quote-aware splitting).
for f in "$work"/answers/*.xml; do
  { printf '\000'; cat "$f"; } >"$corpus/xml_document_fuzz/$(basename "$f")"
done
{ printf '\002'; printf '%s' "$credentials"; } >"$corpus/xml_document_fuzz/credentials.xml"

# item_answer_fuzz: byte 0 picks the options (see the target), the rest is the
# answer: two items, each compact and pretty-printed, and a refusal.
byte=0
for f in $(ls "$work"/answers/item-*.xml | head -n 4) "$work"/answers/refused-compact.xml; do
  { printf "\\$(printf '%03o' "$byte")"; cat "$f"; } >"$corpus/item_answer_fuzz/$(basename "$f")"
  byte=$((byte + 45))
done

# listing_page_fuzz: the search page of each shop (one layout each), a later
# page and a category page.
for shop in 1 2 3 4; do
  host="shop$shop.localhost"
  get --resolve "$host:$plain_port:127.0.0.1" "http://$host:$plain_port/search.htm?search=y" \
    >"$corpus/listing_page_fuzz/shop$shop-search.html"
done
get --resolve "shop3.localhost:$plain_port:127.0.0.1" "http://shop3.localhost:$plain_port/search.htm?&pageNum=2" \
  >"$corpus/listing_page_fuzz/shop3-page2.html"
get --resolve "shop2.localhost:$plain_port:127.0.0.1" "http://shop2.localhost:$plain_port/category-1.htm" \
  >"$corpus/listing_page_fuzz/shop2-category.html"

# text_helpers_fuzz: GBK pages, a UTF-8 answer, a GBK list.
# Pages of ids divisible by 3 carry a zero byte in their script.
for id in $ids; do
  [ $((id % 3)) -eq 0 ] && name=item-page-zero-byte.html || name=item-page.html
  [ -f "$corpus/text_helpers_fuzz/$name" ] ||
    get "http://127.0.0.1:$plain_port/item.htm?id=$id" >"$corpus/text_helpers_fuzz/$name"
done
cp "$corpus/listing_page_fuzz/shop4-search.html" "$corpus/text_helpers_fuzz/listing.html"
cp "$(ls "$work"/answers/item-*-compact.xml | head -n 1)" "$corpus/text_helpers_fuzz/answer.xml"
head -c 1500 "$work/list.txt" >"$corpus/text_helpers_fuzz/list-gbk.txt"

# picture_type_fuzz: the head of each kind of picture the hosts serve, and what
# a broken host sends instead.
answer_file="$(ls "$work"/answers/item-*-compact.xml | head -n 1)"
grep -o 'http://[^<&"?]*/img/[^<&"?]*' "$answer_file" | sort -u | head -n 6 | while read -r address; do
  path="/img/${address#*/img/}"
  get "http://127.0.0.1:$plain_port$path" | head -c 256 >"$corpus/picture_type_fuzz/$(basename "$path")"
done
get "http://127.0.0.1:$plain_port/no-such-picture.jpg" >"$corpus/picture_type_fuzz/not-found.txt"
head -c 256 "$corpus/text_helpers_fuzz/item-page.html" >"$corpus/picture_type_fuzz/html-page.html"

# store_files_fuzz: item lists and settings files as the program and other
# editors write them.
head -n 4 "$work/list.txt" >"$corpus/store_files_fuzz/list-gbk.txt"
{ printf '\357\273\277'; head -n 4 "$work/list.txt" | iconv -f GBK -t UTF-8; } >"$corpus/store_files_fuzz/list-utf8-bom.txt"
{ head -n 2 "$work/list.txt"; printf 'broken line without parts\r\n'; } >"$corpus/store_files_fuzz/list-bad-line.txt"
settings() {
  printf '%s\r\n' '[DL_PIC]' 'download=真' 'taobao_only=假' 'fall=3' \
    '[PR_INFO]' 'p_type=真' 'n_type=假' "price=$1" 'price_num=0' 'num=100' \
    '[REPLACE]' '1=' '2=' '3=' 'to1=' 'to3=' 'to2=' '[SAVE]' 'type=5'
}
settings 120 | iconv -f UTF-8 -t GBK >"$corpus/store_files_fuzz/options-gbk.ini"
{ printf '\357\273\277'; settings 120; } >"$corpus/store_files_fuzz/options-utf8-bom.ini"
settings abc | iconv -f UTF-8 -t GBK >"$corpus/store_files_fuzz/options-bad-number.ini"
cp "$work/server.ini" "$corpus/store_files_fuzz/server.ini"

find "$corpus" -type f | sort | while read -r f; do printf '%6d %s\n' "$(wc -c <"$f")" "${f#"$root"/}"; done
