/*
 * Supplies the catalogue half of the demo data, four plans and nine nodes, by parsing one embedded
 * JSON text. Plans are flat rows with one price per period, where null stands for a period without
 * a price. Nodes share a common head with host, port and rate, followed by two descriptions of the
 * same connection. Only one of these reaches a client at a time, so an edit to one has to be
 * carried over to the other or the dialects will describe different nodes. Orders, coupons and
 * gift cards in the billing seed refer to these plan ids, which therefore need to stay stable.
 */
#include "data_store.h"

namespace mockpanel {

// The plans and nodes of the demo panel. Every node carries both vocabularies: the flat V2Board
// fields under "v2board" and the nested XBoard `protocol_settings`; user/server/fetch sends the
// one of the dialect in force. Hosts are under the reserved .test domain, except the IPv6 node,
// which uses the documentation prefix.
Json DataStore::seedPlansAndServers()
{
    // The two node forms differ in more than nesting. For Reality, V2Board keeps the public key
    // and short id in tls_settings, while XBoard uses reality_settings and moves the fingerprint
    // to "utls". The vmess node's V2Board form has camelCase names such as networkSettings and
    // serverName, unlike the snake_case of its neighbours. Flags are 0 or 1 on one side and
    // booleans on the other. Some details exist on one side only, such as the anytls
    // padding_scheme and the TUIC version and alpn. Hysteria's "ports" range sits beside "port" in
    // the common head, outside both forms.
    static const char *const seed = R"json(
{
  "plans": [
    {
      "id": 1, "group_id": 1, "transfer_enable": 200, "device_limit": 3, "speed_limit": null,
      "name": "Standard", "show": 1, "sort": 1, "renew": 1,
      "content": "<p>200 GB a month, all regions, three devices.</p>",
      "month_price": 1500, "quarter_price": 4200, "half_year_price": 7800, "year_price": 14400,
      "two_year_price": null, "three_year_price": null, "onetime_price": null, "reset_price": 1000,
      "reset_traffic_method": null, "capacity_limit": null,
      "created_at": "-400d", "updated_at": "-30d"
    },
    {
      "id": 2, "group_id": 1, "transfer_enable": 1000, "device_limit": 6, "speed_limit": null,
      "name": "Premium", "show": 1, "sort": 2, "renew": 1,
      "content": "## Premium\n- **1 TB** a month\n- Streaming regions\n- Six devices",
      "month_price": 3500, "quarter_price": 9900, "half_year_price": 18800, "year_price": 34800,
      "two_year_price": 62800, "three_year_price": null, "onetime_price": null, "reset_price": 2000,
      "reset_traffic_method": null, "capacity_limit": null,
      "created_at": "-400d", "updated_at": "-30d"
    },
    {
      "id": 3, "group_id": 1, "transfer_enable": 100, "device_limit": null, "speed_limit": null,
      "name": "Traffic Pack 100 GB", "show": 1, "sort": 3, "renew": 0,
      "content": "[{\"feature\":\"100 GB, never expires\",\"support\":true},{\"feature\":\"All regions\",\"support\":true},{\"feature\":\"Streaming unlock\",\"support\":false}]",
      "month_price": null, "quarter_price": null, "half_year_price": null, "year_price": null,
      "two_year_price": null, "three_year_price": null, "onetime_price": 1999, "reset_price": null,
      "reset_traffic_method": null, "capacity_limit": null,
      "created_at": "-200d", "updated_at": "-30d"
    },
    {
      "id": 4, "group_id": 1, "transfer_enable": 50, "device_limit": 1, "speed_limit": null,
      "name": "Legacy Lite", "show": 0, "sort": 4, "renew": 0,
      "content": "Retired plan, kept for old orders.",
      "month_price": 800, "quarter_price": null, "half_year_price": null, "year_price": null,
      "two_year_price": null, "three_year_price": null, "onetime_price": null, "reset_price": null,
      "reset_traffic_method": null, "capacity_limit": null,
      "created_at": "-900d", "updated_at": "-500d"
    }
  ],
  "servers": [
    {
      "id": 1, "type": "vless", "name": "香港 01 | HK Reality", "host": "hk-01.corvana.test", "port": 443,
      "rate": "1", "tags": ["Netflix", "ChatGPT"], "is_online": 1, "created_at": "-300d",
      "v2board": {
        "tls": 2, "network": "tcp", "flow": "xtls-rprx-vision", "network_settings": null,
        "tls_settings": {
          "server_name": "www.microsoft.com", "allow_insecure": 0, "fingerprint": "chrome",
          "public_key": "Hq2ETwUvO1kb3zVhXrOWSm4GMXNpcTyM7Qe0jJm0Ayk", "short_id": "6ba85179e30d4fc2"
        }
      },
      "protocol_settings": {
        "tls": 2, "network": "tcp", "flow": "xtls-rprx-vision", "network_settings": null,
        "tls_settings": { "server_name": null, "allow_insecure": false },
        "reality_settings": {
          "server_name": "www.microsoft.com", "server_port": 443,
          "public_key": "Hq2ETwUvO1kb3zVhXrOWSm4GMXNpcTyM7Qe0jJm0Ayk", "short_id": "6ba85179e30d4fc2"
        },
        "utls": { "enabled": true, "fingerprint": "chrome" }
      }
    },
    {
      "id": 2, "type": "vmess", "name": "日本 02 | Tokyo", "host": "jp-02.corvana.test", "port": 443,
      "rate": "1", "tags": ["Netflix"], "is_online": 1, "created_at": "-280d",
      "v2board": {
        "tls": 1, "network": "ws",
        "networkSettings": { "path": "/vmws", "headers": { "Host": "jp-02.corvana.test" } },
        "tlsSettings": { "serverName": "jp-02.corvana.test", "allowInsecure": 0 }
      },
      "protocol_settings": {
        "tls": 1, "network": "ws",
        "network_settings": { "path": "/vmws", "headers": { "Host": "jp-02.corvana.test" } },
        "tls_settings": { "server_name": "jp-02.corvana.test", "allow_insecure": false },
        "utls": { "enabled": true, "fingerprint": "chrome" }
      }
    },
    {
      "id": 3, "type": "trojan", "name": "美国 03 | Los Angeles", "host": "us-03.corvana.test", "port": 443,
      "rate": "0.8", "tags": [], "is_online": 1, "created_at": "-250d",
      "v2board": {
        "server_name": "us-03.corvana.test", "allow_insecure": 0, "network": "grpc",
        "network_settings": { "serviceName": "tr-grpc" }
      },
      "protocol_settings": {
        "network": "grpc", "network_settings": { "serviceName": "tr-grpc" },
        "tls_settings": { "server_name": "us-03.corvana.test", "allow_insecure": false }
      }
    },
    {
      "id": 4, "type": "shadowsocks", "name": "新加坡 04 | SG", "host": "sg-04.corvana.test", "port": 8388,
      "rate": "0.5", "tags": [], "is_online": 1, "created_at": "-240d",
      "v2board": { "cipher": "aes-256-gcm", "obfs": null, "obfs_settings": null },
      "protocol_settings": { "cipher": "aes-256-gcm", "plugin": null, "plugin_opts": null }
    },
    {
      "id": 5, "type": "shadowsocks", "name": "台湾 05 | Taipei 2022", "host": "tw-05.corvana.test", "port": 9443,
      "rate": "1", "tags": [], "is_online": 1, "created_at": 1718000000,
      "v2board": { "cipher": "2022-blake3-aes-128-gcm", "obfs": null, "obfs_settings": null },
      "protocol_settings": { "cipher": "2022-blake3-aes-128-gcm", "plugin": null, "plugin_opts": null }
    },
    {
      "id": 6, "type": "hysteria", "name": "香港 06 | Hysteria2", "host": "hk-06.corvana.test", "port": 443,
      "rate": "1.5", "tags": ["Gaming"], "is_online": 1, "created_at": "-120d",
      "ports": "20000-30000",
      "v2board": {
        "version": 2, "obfs": "salamander", "obfs_password": "Zq4n+b/7x=2",
        "tls_settings": { "server_name": "hk-06.corvana.test", "allow_insecure": 0 }
      },
      "protocol_settings": {
        "version": 2, "bandwidth": { "up": 100, "down": 500 },
        "tls": { "server_name": "hk-06.corvana.test", "allow_insecure": false },
        "obfs": { "open": true, "type": "salamander", "password": "Zq4n+b/7x=2" }
      }
    },
    {
      "id": 7, "type": "anytls", "name": "日本 07 | AnyTLS", "host": "jp-07.corvana.test", "port": 8443,
      "rate": "1", "tags": [], "is_online": 1, "created_at": "-60d",
      "v2board": {
        "network": "tcp",
        "tls_settings": { "server_name": "jp-07.corvana.test", "allow_insecure": 0, "fingerprint": "chrome" }
      },
      "protocol_settings": {
        "tls": { "server_name": "jp-07.corvana.test", "allow_insecure": false },
        "padding_scheme": ["stop=8", "0=30-30", "1=100-400"]
      }
    },
    {
      "id": 8, "type": "vless", "name": "美国 08 | Seattle IPv6", "host": "2001:db8::8", "port": 2053,
      "rate": "1", "tags": [], "is_online": 0, "created_at": "-30d",
      "v2board": {
        "tls": 1, "network": "ws", "flow": null,
        "network_settings": { "path": "/vlws?ed=2048", "headers": { "Host": "us-08.corvana.test" } },
        "tls_settings": { "server_name": "us-08.corvana.test", "allow_insecure": 0, "fingerprint": "firefox" }
      },
      "protocol_settings": {
        "tls": 1, "network": "ws", "flow": null,
        "network_settings": { "path": "/vlws?ed=2048", "headers": { "Host": "us-08.corvana.test" } },
        "tls_settings": { "server_name": "us-08.corvana.test", "allow_insecure": false },
        "utls": { "enabled": true, "fingerprint": "firefox" }
      }
    },
    {
      "id": 9, "type": "tuic", "name": "香港 09 | TUIC", "host": "hk-09.corvana.test", "port": 443,
      "rate": "1", "tags": [], "is_online": 1, "created_at": "-20d",
      "v2board": { "server_name": "hk-09.corvana.test", "congestion_control": "bbr" },
      "protocol_settings": {
        "version": 5, "congestion_control": "bbr", "alpn": ["h3"],
        "tls": { "server_name": "hk-09.corvana.test", "allow_insecure": false }
      }
    }
  ]
}
)json";
    // Returns a new tree per call and throws if the text is not valid JSON. Because the literal is
    // raw, its \n and \" reach the parser untouched and are decoded there; plan 3's content thus
    // becomes a string that itself holds a JSON array, next to HTML and Markdown in plans 1 and 2.
    // Rates stay text such as "0.8", and created_at stays an offset string except on node 5, whose
    // plain number does not depend on when the mock runs. Node 8's host is a bare IPv6 address, so
    // code that joins it with a port in a URL must add brackets.
    return Json::parse(seed);
}

} // namespace mockpanel
