#pragma once
// The outside services the program talks to. The compiled-in defaults are
// the public marketplace hosts; options/server.ini (GUI) or flags (CLI)
// point the program elsewhere, e.g. at the sandbox marketplace.

#include <string>

namespace zantiro::model {

struct Endpoints {
  // The vendor's credential folder; "/app3.xml" is appended to it as it stands.
  std::string vendor_api = "http://api.zantiro.example/zntr_api/";
  // Host (optionally host:port) of the open platform's REST gateway.
  std::string gateway = "gw.api.taobao.com";
  // Item-page hosts of the marketplace and of the mall.
  std::string item_host = "item.taobao.com";
  std::string mall_host = "detail.tmall.com";
  std::string news_page = "http://www.zantiro.example/news.htm";
  std::string help_page = "http://www.zantiro.example/help.htm";
  // A PEM file of certificates that https transfers trust besides the
  // system's (net/extra_ca_file.h); "" for none.
  std::string ca_file;

  bool operator==(const Endpoints&) const = default;
};

}  // namespace zantiro::model
