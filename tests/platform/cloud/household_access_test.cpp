// Household access on the server: members of two households, each signed in
// as its own login role, try to read and write each other's places through
// the cloud API and through raw SQL; the server alone decides. Needs the test
// cluster (MENSARO_TEST_PG_URL, password logins); skipped without it.

#include "platform/cloud/cloud_database.h"
#include "platform/cloud/postgres_members.h"
#include "tests/platform/cloud/cloud_test_support.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mensaro::cloud {
namespace {

using testing::readNow;
using testing::removeNow;
using testing::setNow;
using Map = CloudValue::Map;

CloudValue record(const std::string& from, const std::string& text = "Extra+") {
  return Map{{"message", text}, {"timestamp", 1}, {"type", "FULL"}, {"user_from", from}};
}

// A raw libpq connection of one login, for what the API never sends.
class RawLogin {
 public:
  explicit RawLogin(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  }
  ~RawLogin() { PQfinish(conn_); }
  bool connected() const { return PQstatus(conn_) == CONNECTION_OK; }
  std::string error() const { return PQerrorMessage(conn_); }
  // Runs `sql`; the rows' first column, or nullopt when the server refused.
  std::optional<std::vector<std::string>> query(const std::string& sql) {
    PGresult* r = PQexec(conn_, sql.c_str());
    std::optional<std::vector<std::string>> rows;
    if (PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK) {
      rows.emplace();
      for (int i = 0; i < PQntuples(r); ++i) rows->push_back(PQnfields(r) ? PQgetvalue(r, i, 0) : "");
    }
    PQclear(r);
    return rows;
  }
  // Notifications the server has delivered so far: their payloads.
  std::vector<std::string> notifications() {
    std::vector<std::string> payloads;
    PQconsumeInput(conn_);
    while (PGnotify* n = PQnotifies(conn_)) {
      payloads.emplace_back(n->extra ? n->extra : "");
      PQfreemem(n);
    }
    return payloads;
  }

 private:
  PGconn* conn_;
};

// A schema of its own with members alice and bob in household H1 and carol
// in H2, each with a database opened as itself; the owner's database too.
class HouseholdAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::serverUrl().empty()) GTEST_SKIP() << "MENSARO_TEST_PG_URL is not set";
    place_ = std::make_unique<testing::TestLocation>(testing::BackendKind::server);
    owner_ = place_->open();
    ASSERT_TRUE(owner_);
    std::string pattern = (std::filesystem::temp_directory_path() / "mensaro-access-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    passwords_ = directory_ / "pgpass";
    ASSERT_TRUE(initServer(place_->location())) << "init";
    static std::atomic<int> counter{0};
    std::string tag = std::to_string(::getpid()) + "_" + std::to_string(counter++);
    for (auto [name, household] : {std::pair{"alice", "H1"}, {"bob", "H1"}, {"carol", "H2"}}) {
      std::string uid = std::string(name) + "_" + tag;
      foundation::Status status;
      auto url = addMember(place_->location(), uid, household + tag, passwords_, status);
      ASSERT_TRUE(url) << status.message;
      uids_[name] = uid;
      urls_[name] = *url + "?passfile=" + passwords_.string();
      auto location = *CloudLocation::parse(urls_[name]);
      location.schema = place_->location().schema;
      databases_[name] = CloudDatabase::open(location);
    }
  }

  void TearDown() override {
    databases_.clear();
    owner_.reset();
    for (const auto& [name, uid] : uids_) EXPECT_TRUE(removeMember(place_->location(), uid, passwords_)) << uid;
    place_.reset();
    std::error_code ec;
    std::filesystem::remove_all(directory_, ec);
  }

  CloudRef as(const std::string& name) { return name == "owner" ? owner_->reference() : databases_[name]->reference(); }
  // `path` with "{alice}", "{bob}", "{carol}" replaced by their ids.
  std::vector<std::string> keys(std::string path) {
    for (const auto& [name, uid] : uids_) {
      for (size_t at; (at = path.find("{" + name + "}")) != std::string::npos;) path.replace(at, name.size() + 2, uid);
    }
    std::vector<std::string> out;
    for (size_t start = 0; start < path.size();) {
      size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      out.push_back(path.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }
  CloudRef at(const std::string& who, const std::string& path) {
    CloudRef ref = as(who);
    for (const auto& key : keys(path)) ref = ref.child(key);
    return ref;
  }
  // A raw connection as `name`, in the test's schema.
  std::unique_ptr<RawLogin> raw(const std::string& name) {
    auto login = std::make_unique<RawLogin>(urls_[name]);
    EXPECT_TRUE(login->connected()) << login->error();
    EXPECT_TRUE(login->query("SET search_path TO " + place_->location().schema));
    return login;
  }

  // Every household place filled by the owner.
  void fillEverything() {
    for (const auto& [name, uid] : uids_) {
      ASSERT_EQ(setNow(at("owner", "messages/" + uid + "/-old"), record("owner")), std::nullopt);
      ASSERT_EQ(setNow(at("owner", "backups/" + uid), Map{{"timestamp", 7}, {"weekPlan", "x"}}), std::nullopt);
    }
    ASSERT_EQ(setNow(at("owner", "errors/-report"), "disk full"), std::nullopt);
  }

  std::unique_ptr<testing::TestLocation> place_;
  std::unique_ptr<CloudDatabase> owner_;
  std::filesystem::path directory_, passwords_;
  std::map<std::string, std::string> uids_, urls_;
  std::map<std::string, std::unique_ptr<CloudDatabase>> databases_;
};

TEST_F(HouseholdAccess, MembersReadOnlyTheirOwnInboxAndBackup) {
  fillEverything();
  struct Case {
    const char* who;
    const char* path;
    bool visible;
  };
  const Case cases[] = {
      {"alice", "messages/{alice}", true},
      {"alice", "backups/{alice}", true},
      {"alice", "messages/{bob}", false},   // a housemate's inbox
      {"alice", "backups/{bob}", false},    // a housemate's backup
      {"alice", "backups/{carol}", false},  // another household's backup
      {"alice", "messages/{carol}", false},
      {"alice", "errors", false},
      {"carol", "messages/{alice}", false},
      {"carol", "backups/{carol}", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.who) + " reads " + c.path);
    auto stored = readNow(at("owner", c.path));
    ASSERT_TRUE(stored.exists);
    auto seen = readNow(at(c.who, c.path));
    ASSERT_FALSE(seen.error) << *seen.error;
    EXPECT_EQ(seen.value, c.visible ? *stored.value : CloudValue());
  }
  // The whole tree, as alice: her two places and nothing else.
  auto everything = readNow(as("alice"));
  ASSERT_TRUE(everything.value);
  EXPECT_EQ(*everything.value, (Map{{"backups", Map{{uids_["alice"], *readNow(at("owner", "backups/{alice}")).value}}},
                                     {"messages", Map{{uids_["alice"], *readNow(at("owner", "messages/{alice}")).value}}}}));
}

TEST_F(HouseholdAccess, TheServerDecidesWhoWritesWhere) {
  const std::string big(20 * 1024 * 1024, 'b');
  Map keysOnly;
  // Keys short enough for the server's index, 20 MB in all, and no text.
  for (int i = 0; i < 10500; ++i) keysOnly[std::to_string(i) + std::string(2000, 'k')] = i;
  const CloudValue manyLongKeys = std::move(keysOnly);
  struct Case {
    const char* what;
    const char* who;
    const char* path;
    CloudValue value;  // null: remove
    bool allowed;
  };
  const Case cases[] = {
      {"into a housemate's inbox as itself", "alice", "messages/{bob}/-new", record("{alice}"), true},
      {"into its own inbox as itself", "alice", "messages/{alice}/-new", record("{alice}"), true},
      {"as the housemate", "alice", "messages/{bob}/-new", record("{bob}"), false},
      {"as a third id", "alice", "messages/{bob}/-new", record("mallory"), false},
      {"without an author", "alice", "messages/{bob}/-new", Map{{"message", "x"}, {"type", "FULL"}}, false},
      {"one field of a record", "alice", "messages/{bob}/-old/message", "changed", false},
      {"a whole inbox at once", "alice", "messages/{bob}", Map{{"-x", record("{alice}")}}, false},
      {"into another household's inbox", "alice", "messages/{carol}/-new", record("{alice}"), false},
      {"into a stranger's inbox", "carol", "messages/{alice}/-new", record("{carol}"), false},
      {"purge a housemate's inbox", "alice", "messages/{bob}", CloudValue(), true},
      {"purge one record of a housemate", "alice", "messages/{bob}/-old", CloudValue(), true},
      {"purge another household's inbox", "alice", "messages/{carol}", CloudValue(), false},
      {"purge every inbox", "alice", "messages", CloudValue(), false},
      {"its own backup", "alice", "backups/{alice}", Map{{"timestamp", 9}}, true},
      {"remove its own backup", "alice", "backups/{alice}", CloudValue(), true},
      {"a housemate's backup", "alice", "backups/{bob}", Map{{"timestamp", 9}}, false},
      {"another household's backup", "carol", "backups/{alice}", CloudValue(), false},
      {"a new error report", "alice", "errors/-mine", "write failed", true},
      {"over an error report", "alice", "errors/-report", "gone", false},
      {"remove an error report", "alice", "errors/-report", CloudValue(), false},
      {"a place of its own making", "alice", "elsewhere", "x", false},
      {"the whole tree", "carol", "", CloudValue(), false},
      {"a 20 MB value", "alice", "backups/{alice}", Map{{"weekPlan", big}}, false},
      {"a 20 MB message", "alice", "messages/{bob}/-big", Map{{"message", big}, {"user_from", "{alice}"}}, false},
      {"20 MB of long keys", "alice", "backups/{alice}", manyLongKeys, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.who) + " writes " + c.what);
    fillEverything();
    CloudValue value = c.value;
    if (auto* map = value.map(); map && map->count("user_from")) {
      (*map)["user_from"] = keys(*map->at("user_from").text()).front();
    }
    CloudValue before = *readNow(at("owner", c.path)).value;
    auto error = c.value.isNull() ? removeNow(at(c.who, c.path)) : setNow(at(c.who, c.path), value);
    CloudValue after = *readNow(at("owner", c.path)).value;
    if (c.allowed) {
      EXPECT_EQ(error, std::nullopt);
      EXPECT_EQ(after, value);
    } else {
      ASSERT_TRUE(error);
      EXPECT_NE(error->find("refused by the server"), std::string::npos) << *error;
      EXPECT_EQ(after, before);
    }
  }
}

TEST_F(HouseholdAccess, RecordsKeepTheServersAuthorNotTheClients) {
  ASSERT_EQ(setNow(at("alice", "messages/{bob}/-a"), record(uids_["alice"])), std::nullopt);
  RawLogin owner(testing::serverUrl());
  ASSERT_TRUE(owner.query("SET search_path TO " + place_->location().schema));
  auto authors = owner.query("SELECT DISTINCT user_from FROM nodes WHERE path LIKE '/messages/%'");
  ASSERT_TRUE(authors);
  EXPECT_EQ(*authors, std::vector<std::string>{uids_["alice"]});
}

// What a member could try by hand with its own login: nothing reaches past
// its own places.
TEST_F(HouseholdAccess, RawSqlCannotForgeAnotherMember) {
  fillEverything();
  auto alice = raw("alice");
  const std::string bob = uids_["bob"], carol = uids_["carol"], me = uids_["alice"];
  auto bobsRows = "SELECT path FROM nodes WHERE path LIKE '/messages/" + bob + "%'";
  struct Case {
    std::string what;
    std::string sql;
    bool refused;                      // the server answers with an error
    std::vector<std::string> rows{};   // else: the rows it shows
  };
  const Case cases[] = {
      {"set role to a housemate", "SET ROLE \"" + bob + "\"", true},
      {"take over the session", "SET SESSION AUTHORIZATION \"" + bob + "\"", true},
      {"forge a session setting, then read", "SET mensaro.uid = '" + bob + "'; SET app.uid = '" + bob + "'; " + bobsRows,
       false},
      {"read after a forged setting", "SELECT count(*) FROM nodes WHERE split_part(path, '/', 3) <> '" + me + "'", false,
       {"0"}},
      {"insert a row directly",
       "INSERT INTO nodes(path, kind, text_value, user_from) VALUES ('/messages/" + bob + "/-f/user_from', 1, '" + bob +
           "', '" + bob + "')",
       true},
      {"update rows directly", "UPDATE nodes SET text_value = 'x'", true},
      {"delete rows directly", "DELETE FROM nodes", true},
      {"empty the change log", "TRUNCATE changes", true},
      {"read the member list", "SELECT uid FROM members", true},
      {"read the households' channels", "SELECT channel FROM households", true},
      {"write leaves outside the place it names",
       "SELECT replace_subtree('/backups/" + me + "', ARRAY['/messages/" + carol + "/-f/user_from'], ARRAY[1]::smallint[],"
       " ARRAY['" + me + "'], ARRAY[NULL]::bigint[], NULL)",
       true},
      {"shadow the member list with a temporary table",
       "CREATE TEMP TABLE members(uid text, household text); INSERT INTO members VALUES ('" + carol + "', 'mine'), ('" +
           me + "', 'mine'); SELECT replace_subtree('/messages/" + carol + "', ARRAY[]::text[], ARRAY[]::smallint[],"
           " ARRAY[]::text[], ARRAY[]::bigint[], NULL)",
       true},
      {"claim another author through the function's argument",
       "SELECT replace_subtree('/messages/" + bob + "/-g', ARRAY['/messages/" + bob + "/-g/user_from'],"
       " ARRAY[1]::smallint[], ARRAY['" + me + "'], ARRAY[NULL]::bigint[], '" + carol + "') IS NOT NULL",
       false, {"t"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto rows = alice->query(c.sql);
    EXPECT_EQ(!rows.has_value(), c.refused);
    if (rows && !c.refused) {
      EXPECT_EQ(*rows, c.rows);
    }
    alice->query("ROLLBACK");
  }
  RawLogin owner(testing::serverUrl());
  ASSERT_TRUE(owner.query("SET search_path TO " + place_->location().schema));
  EXPECT_EQ(owner.query("SELECT user_from FROM nodes WHERE path = '/messages/" + bob + "/-g/user_from'"),
            std::vector<std::string>{me});
  EXPECT_EQ(owner.query("SELECT count(DISTINCT split_part(path, '/', 4)) FROM nodes WHERE path LIKE '/messages/" +
                        carol + "/%'"),
            std::vector<std::string>{"1"});
}

// Another household's writes leave no trace for a member: neither in the
// change log it reads nor as a wake-up on any channel it can name.
TEST_F(HouseholdAccess, AnotherHouseholdsChangesAreNotObservable) {
  auto alice = raw("alice");
  auto channel = alice->query("SELECT wake_channel()");
  ASSERT_TRUE(channel && channel->size() == 1);
  for (const auto& name : {channel->front(), std::string("mensaro_cloud"), "mensaro_cloud_" + place_->location().schema}) {
    ASSERT_TRUE(alice->query("LISTEN \"" + name + "\""));
  }
  auto latest = alice->query("SELECT coalesce(max(seq), 0) FROM changes");
  ASSERT_TRUE(latest);

  // Another household writes; a query later, nothing has arrived.
  ASSERT_EQ(setNow(at("carol", "backups/{carol}"), Map{{"timestamp", 3}}), std::nullopt);
  ASSERT_EQ(setNow(at("carol", "messages/{carol}/-x"), record(uids_["carol"])), std::nullopt);
  EXPECT_EQ(alice->query("SELECT path FROM changes WHERE seq > " + latest->front()), std::vector<std::string>{});
  EXPECT_TRUE(alice->notifications().empty());

  // A housemate's write into her inbox does wake her, without a payload.
  ASSERT_EQ(setNow(at("bob", "messages/{alice}/-y"), record(uids_["bob"])), std::nullopt);
  EXPECT_EQ(alice->query("SELECT path FROM changes WHERE seq > " + latest->front()),
            std::vector<std::string>{"/messages/" + uids_["alice"] + "/-y"});
  EXPECT_EQ(alice->notifications(), std::vector<std::string>{""});
}

TEST_F(HouseholdAccess, AMemberObservesItsInboxThroughItsOwnLogin) {
  auto probe = testing::Probe::make();
  at("alice", "messages/{alice}").observeValue(probe->handler());
  ASSERT_TRUE(probe->waitForValue(CloudValue()));
  ASSERT_EQ(setNow(at("bob", "messages/{alice}/-z"), record(uids_["bob"])), std::nullopt);
  EXPECT_TRUE(probe->waitForValue(Map{{"-z", record(uids_["bob"])}}));
}

TEST_F(HouseholdAccess, ProvisioningRefusesBadIdsAndStrangers) {
  struct Case {
    const char* what;
    std::string uid;
    std::string household;
    const char* error;
  };
  const Case cases[] = {
      {"a key that addresses another place", "a/b", "H", "contains"},
      {"an empty id", "", "H", "empty"},
      {"an id the server would cut short", std::string(64, 'u'), "H", "63 bytes"},
      {"an existing role", "postgres", "H", "already exists"},
      {"an existing member", uids_["alice"], "H", "already a member"},
      {"a bad household", "someone_new", "", "empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    foundation::Status status;
    EXPECT_FALSE(addMember(place_->location(), c.uid, c.household, passwords_, status));
    EXPECT_NE(status.message.find(c.error), std::string::npos) << status.message;
  }
  // Removing only ever drops a member's role.
  auto status = removeMember(place_->location(), "postgres", passwords_);
  EXPECT_NE(status.message.find("not a member"), std::string::npos) << status.message;
  RawLogin owner(testing::serverUrl());
  EXPECT_EQ(owner.query("SELECT count(*) FROM pg_roles WHERE rolname = 'postgres'"), std::vector<std::string>{"1"});
}

TEST_F(HouseholdAccess, PasswordsLiveOnlyInThePrivatePasswordFile) {
  auto mode = std::filesystem::status(passwords_).permissions();
  EXPECT_EQ(mode & (std::filesystem::perms::group_all | std::filesystem::perms::others_all), std::filesystem::perms::none);
  std::ifstream in(passwords_);
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    EXPECT_EQ(std::count(line.begin(), line.end(), ':'), 4) << line;
    EXPECT_EQ(urls_.begin()->second.find(line.substr(line.rfind(':') + 1)), std::string::npos);
  }
  EXPECT_EQ(lines, 3);
  // The server keeps a verifier, never the password itself.
  RawLogin owner(testing::serverUrl());
  auto stored = owner.query("SELECT rolpassword FROM pg_authid WHERE rolname = '" + uids_["alice"] + "'");
  ASSERT_TRUE(stored && stored->size() == 1);
  EXPECT_EQ(stored->front().rfind("SCRAM-SHA-256$", 0), 0u);

  // A removed member's line goes, and its login no longer works.
  ASSERT_TRUE(removeMember(place_->location(), uids_["carol"], passwords_));
  RawLogin carol(urls_["carol"]);
  EXPECT_FALSE(carol.connected());
  std::ifstream again(passwords_);
  std::string rest((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  EXPECT_EQ(rest.find(uids_["carol"]), std::string::npos);
  uids_.erase("carol");
  databases_.erase("carol");

  // A password file others may read is refused before anything is created.
  std::filesystem::permissions(passwords_, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
  foundation::Status status;
  EXPECT_FALSE(addMember(place_->location(), "dave_" + std::to_string(::getpid()), "H", passwords_, status));
  EXPECT_NE(status.message.find("0600"), std::string::npos) << status.message;
  EXPECT_EQ(owner.query("SELECT count(*) FROM pg_roles WHERE rolname = 'dave_" + std::to_string(::getpid()) + "'"),
            std::vector<std::string>{"0"});
  std::filesystem::permissions(passwords_, std::filesystem::perms::others_read, std::filesystem::perm_options::remove);
}

}  // namespace
}  // namespace mensaro::cloud

namespace mensaro::cloud {
namespace {

// MENSARO_TEST_PG_CA: the CA that signed the test cluster's certificate.
std::string testCa() {
  const char* ca = std::getenv("MENSARO_TEST_PG_CA");
  return ca ? ca : "";
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  if (auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST_F(HouseholdAccess, AMemberConnectsOverVerifiedTls) {
  if (testCa().empty() || !std::filesystem::exists(testCa())) GTEST_SKIP() << "MENSARO_TEST_PG_CA names no CA file";
  const std::string verified = "&sslmode=verify-full&sslrootcert=" + testCa();
  struct Case {
    const char* what;
    std::string url;
    bool connects;
    const char* error = "";
  };
  const Case cases[] = {
      {"the server's name and the cluster's CA", urls_["alice"] + verified, true},
      {"a name the certificate does not hold",
       replaced(urls_["alice"], "@127.0.0.1:", "@wrong.invalid:") + "&hostaddr=127.0.0.1" + verified, false,
       "does not match host name"},
      {"no CA to check against", urls_["alice"] + "&sslmode=verify-full&sslrootcert=/nonexistent/ca.crt", false,
       "root certificate file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawLogin login(c.url);
    ASSERT_EQ(login.connected(), c.connects) << login.error();
    EXPECT_NE(login.error().find(c.error), std::string::npos) << login.error();
    if (c.connects) {
      EXPECT_EQ(login.query("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()"), std::vector<std::string>{"t"});
    }
  }
  // The cloud client over that connection: alice reads her own inbox.
  ASSERT_EQ(setNow(at("bob", "messages/{alice}/-tls"), record(uids_["bob"])), std::nullopt);
  auto location = *CloudLocation::parse(urls_["alice"] + verified);
  location.schema = place_->location().schema;
  auto database = CloudDatabase::open(location);
  auto read = readNow(database->reference().child("messages").child(uids_["alice"]));
  ASSERT_FALSE(read.error) << *read.error;
  EXPECT_EQ(read.value, CloudValue(Map{{"-tls", record(uids_["bob"])}}));
}

}  // namespace
}  // namespace mensaro::cloud

namespace mensaro::cloud {
namespace {

TEST_F(HouseholdAccess, APasswordInTheEnvironmentIsRefused) {
  ::setenv("PGPASSWORD", "anything", 1);
  auto location = *CloudLocation::parse(urls_["alice"]);
  location.schema = place_->location().schema;
  auto database = CloudDatabase::open(location);
  auto read = readNow(database->reference().child("messages").child(uids_["alice"]));
  ::unsetenv("PGPASSWORD");
  ASSERT_TRUE(read.error);
  EXPECT_NE(read.error->find("PGPASSWORD is set"), std::string::npos) << *read.error;
}

}  // namespace
}  // namespace mensaro::cloud

namespace mensaro::cloud {
namespace {

// The write's completion tells a refusal (trying again will not help) from a
// server that cannot be reached.
std::optional<CloudError> writeError(const CloudRef& ref, const CloudValue& value) {
  auto promise = std::make_shared<std::promise<std::optional<CloudError>>>();
  auto future = promise->get_future();
  ref.setValue(value, [promise](std::optional<CloudError> error) { promise->set_value(error); });
  if (future.wait_for(testing::kWait) != std::future_status::ready) return CloudError{"timed out"};
  return future.get();
}

TEST_F(HouseholdAccess, ARefusedWriteIsToldApartFromAnUnreachableServer) {
  auto refused = writeError(at("carol", "messages/{alice}/-x"), record(uids_["carol"]));
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->refused);
  EXPECT_NE(refused->message.find("write to messages/" + uids_["alice"] + "/-x refused by the server"),
            std::string::npos)
      << refused->message;

  auto nowhere = CloudDatabase::open(*CloudLocation::parse("postgresql://nobody@127.0.0.1:1/none?connect_timeout=1"));
  auto unreachable = writeError(nowhere->reference().child("backups").child("x"), "v");
  ASSERT_TRUE(unreachable);
  EXPECT_FALSE(unreachable->refused);
}

}  // namespace
}  // namespace mensaro::cloud
