/*
 * Builds the SQL text that installs the tables, the read policies and two functions. Members read
 * the tables directly, filtered by the policies, but change them only through the write function.
 * That function checks size, shape and permission, then locks write_turn until the transaction
 * ends, replaces the leaves, logs the place and notifies a channel. The script opens no
 * transaction itself, so its caller must supply one, with the search path already set to the same
 * schema.
 */
#include "platform/cloud/postgres_schema.h"

namespace mensaro::cloud {
namespace {

// A place or leaf path: keys preceded by "/", each free of the characters
// that key validation refuses (key_validation.h).
constexpr const char* kPathPattern = R"('^(/[^/.#$\[\]\x01-\x1f\x7f]+)*$')";

// Members see their own inbox and backup, and the changes there or above.
constexpr const char* kTablesAndPolicies = R"sql(
CREATE TABLE IF NOT EXISTS nodes (
  path text COLLATE "C" NOT NULL PRIMARY KEY,
  kind smallint NOT NULL,
  text_value text,
  int_value bigint,
  user_from text);
CREATE TABLE IF NOT EXISTS changes (
  seq bigserial PRIMARY KEY,
  path text COLLATE "C" NOT NULL);
CREATE TABLE IF NOT EXISTS households (
  name text COLLATE "C" PRIMARY KEY,
  channel text NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS members (
  uid text COLLATE "C" PRIMARY KEY,
  household text COLLATE "C" NOT NULL REFERENCES households(name));
CREATE TABLE IF NOT EXISTS write_turn (turn boolean PRIMARY KEY);
ALTER TABLE nodes ENABLE ROW LEVEL SECURITY;
ALTER TABLE changes ENABLE ROW LEVEL SECURITY;
ALTER TABLE households ENABLE ROW LEVEL SECURITY;
ALTER TABLE members ENABLE ROW LEVEL SECURITY;
ALTER TABLE write_turn ENABLE ROW LEVEL SECURITY;
DROP POLICY IF EXISTS own_places ON nodes;
CREATE POLICY own_places ON nodes FOR SELECT USING (
  split_part(path, '/', 2) IN ('messages', 'backups') AND split_part(path, '/', 3) = session_user::text);
DROP POLICY IF EXISTS own_changes ON changes;
CREATE POLICY own_changes ON changes FOR SELECT USING (
  path IN ('', '/messages', '/backups')
  OR (split_part(path, '/', 2) IN ('messages', 'backups') AND split_part(path, '/', 3) = session_user::text));
)sql";

}  // namespace

// In the write function, the range from place || '/' up to place || '0' is the subtree, because
// '0' follows '/' in byte order: for "/a" it holds "/a/b" but not "/ab". The "C" collation of the
// path column makes this hold. Leaves above the place are deleted too, since a key cannot hold
// both a value and children. For a member writing "/messages/u2/k1" that loop clears
// "/messages/u2" and stops at "/messages", which has fewer than two slashes.
std::string serverSchemaScript(const std::string& schemaIdent, const std::string& baseChannel) {
  // The functions run with their owner's rights, so members need no write grant on the tables. The
  // fixed search path keeps a caller's own setting from redirecting table names, and pg_temp is
  // listed last because it would otherwise be searched first. Inside such a function current_user
  // is the owner, which is why the SQL asks for session_user.
  const std::string pinned = " SECURITY DEFINER SET search_path = " + schemaIdent + ", pg_temp ";
  // Each leaf counts its path plus its text, or 8 bytes for a number: "/a/b" holding a number
  // counts 4 + 8 = 12.
  const std::string maxBytes = std::to_string(kMaxValueBytes);
  // After entry 10050, entries up to 50 are deleted and 51 to 10050 remain.
  const std::string kept = std::to_string(kKeptChanges);
  // Tables come first because PostgreSQL checks the body of an SQL-language function when it is
  // created. Policies are dropped and created again so that the script can be rerun. Changes at
  // "", "/messages" and "/backups" are visible to each member because a write there also replaces
  // that member's own places.
  std::string script = kTablesAndPolicies;

  // A login without a member row, such as the owner, gets the base channel.
  script += "CREATE OR REPLACE FUNCTION wake_channel() RETURNS text LANGUAGE sql STABLE" + pinned +
            "AS $f$ SELECT coalesce((SELECT h.channel FROM members m JOIN households h"
            " ON h.name = m.household WHERE m.uid = session_user::text), " +
            baseChannel + ") $f$;\n"
            "REVOKE ALL ON FUNCTION wake_channel() FROM PUBLIC;\n";

  // Checks first (size, shape, then who may write where), then the write
  // itself under the write turn, so change numbers commit in order.
  script += std::string("CREATE OR REPLACE FUNCTION ") + kReplaceFunction +
            " RETURNS bigint LANGUAGE plpgsql" + pinned + R"sql(AS $f$
DECLARE
  place ALIAS FOR $1; leaf_paths ALIAS FOR $2; kinds ALIAS FOR $3;
  texts ALIAS FOR $4; numbers ALIAS FOR $5; author text := $6;
  me text := session_user;
  my_household text;
  top text := split_part(place, '/', 2);
  place_member text := split_part(place, '/', 3);
  depth int := length(place) - length(replace(place, '/', ''));
  leaves int := coalesce(cardinality(leaf_paths), 0);
  above text := place;
  wake text;
  logged bigint;
BEGIN
  -- Paths count too, or a map of many long keys would slip through.
  IF (SELECT coalesce(sum(octet_length(p) + coalesce(octet_length(t), 8)), 0)
      FROM unnest(leaf_paths, texts) AS u(p, t)) > )sql" +
            maxBytes + R"sql( THEN
    RAISE EXCEPTION 'value larger than 16 MB' USING ERRCODE = 'program_limit_exceeded';
  END IF;
  IF place IS NULL OR place !~ )sql" +
            kPathPattern + R"sql(
     OR leaves <> coalesce(cardinality(kinds), 0) OR leaves <> coalesce(cardinality(texts), 0)
     OR leaves <> coalesce(cardinality(numbers), 0)
     OR EXISTS (SELECT FROM unnest(leaf_paths, kinds, texts, numbers) AS u(p, k, t, i)
                WHERE p IS NULL OR p !~ )sql" +
            kPathPattern + R"sql( OR NOT (p = place OR starts_with(p, place || '/'))
                   OR NOT ((k = 1 AND t IS NOT NULL AND i IS NULL) OR (k = 2 AND i IS NOT NULL AND t IS NULL)))
  THEN
    RAISE EXCEPTION 'malformed value' USING ERRCODE = 'invalid_parameter_value';
  END IF;

  SELECT m.household INTO my_household FROM members m WHERE m.uid = me;
  IF my_household IS NULL THEN
    IF NOT pg_has_role(session_user, (SELECT relowner FROM pg_class WHERE oid = 'nodes'::regclass), 'USAGE') THEN
      RAISE EXCEPTION 'write to % refused', place USING ERRCODE = 'insufficient_privilege';
    END IF;
  ELSE
    author := NULL;
    IF top = 'backups' AND depth >= 2 AND place_member = me THEN
      NULL;
    ELSIF top = 'messages' AND depth >= 2
        AND EXISTS (SELECT FROM members m WHERE m.uid = place_member AND m.household = my_household)
        AND (leaves = 0 OR (depth = 3 AND EXISTS (
              SELECT FROM unnest(leaf_paths, kinds, texts) AS u(p, k, t)
              WHERE p = place || '/user_from' AND k = 1 AND t = me))) THEN
      IF leaves > 0 THEN author := me; END IF;
    ELSIF top = 'errors' AND depth = 2 AND leaves > 0 THEN
      NULL;  -- a new report only; checked under the write turn
    ELSE
      RAISE EXCEPTION 'write to % refused', place USING ERRCODE = 'insufficient_privilege';
    END IF;
  END IF;

  LOCK TABLE write_turn IN EXCLUSIVE MODE;
  IF my_household IS NOT NULL AND top = 'errors' AND EXISTS (
      SELECT FROM nodes WHERE path = place OR (path >= place || '/' AND path < place || '0')) THEN
    RAISE EXCEPTION 'write to % refused', place USING ERRCODE = 'insufficient_privilege';
  END IF;
  DELETE FROM nodes WHERE path = place OR (path >= place || '/' AND path < place || '0');
  -- Leaves stored above the place; a member's write stays inside its inbox or backup.
  WHILE above <> '' LOOP
    above := regexp_replace(above, '/[^/]*$', '');
    EXIT WHEN my_household IS NOT NULL AND length(above) - length(replace(above, '/', '')) < 2;
    DELETE FROM nodes WHERE path = above;
  END LOOP;
  INSERT INTO nodes(path, kind, text_value, int_value, user_from)
    SELECT p, k, t, i, author FROM unnest(leaf_paths, kinds, texts, numbers) AS u(p, k, t, i);
  INSERT INTO changes(path) VALUES (place) RETURNING seq INTO logged;
  DELETE FROM changes WHERE seq <= logged - )sql" +
            kept + R"sql(;
  SELECT h.channel INTO wake FROM members m JOIN households h ON h.name = m.household
    WHERE m.uid = CASE WHEN top IN ('messages', 'backups') AND depth >= 2 THEN place_member ELSE me END;
  PERFORM pg_notify(coalesce(wake, )sql" +
            baseChannel + R"sql(), '');
  RETURN logged;
END $f$;
)sql";
  // PostgreSQL lets everyone execute a new function, so that right is withdrawn and each member's
  // role is granted it by name. Replacing a function keeps its grants, so a reinstall does not
  // lock out existing members.
  script += std::string("REVOKE ALL ON FUNCTION ") + kReplaceFunction + " FROM PUBLIC;\n";
  return script;
}

}  // namespace mensaro::cloud
