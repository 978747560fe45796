-- The sync server's schema: one private database per login role, kept apart
-- by row-level security. Applied by `scripts/sync-server setup` as a
-- superuser, inside the "vantrel_sync" database; running it again changes
-- nothing, and it brings an older schema up to this version.

DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'vantrel_sync_users') THEN
        CREATE ROLE vantrel_sync_users NOLOGIN;
    END IF;
END
$$;

CREATE TABLE IF NOT EXISTS vantrel_schema (
    version integer NOT NULL
);

-- A zone's changes are numbered by its own counter: every write locks the
-- zone's row and stamps each row it writes with the next value, so changes
-- commit in counter order and a page never skips a late commit. A zone made
-- again gets a new incarnation, which ends every token of the old one.
CREATE TABLE IF NOT EXISTS zones (
    owner name NOT NULL DEFAULT current_user,
    zone text NOT NULL,
    incarnation uuid NOT NULL DEFAULT gen_random_uuid(),
    counter bigint NOT NULL DEFAULT 0,
    PRIMARY KEY (owner, zone)
);

-- A deleted record stays as a tombstone (no payload) so pages can list it.
CREATE TABLE IF NOT EXISTS records (
    owner name NOT NULL DEFAULT current_user,
    zone text NOT NULL,
    name text NOT NULL,
    type text NOT NULL,
    kind text,
    payload bytea,
    tag text NOT NULL,
    seq bigint NOT NULL,
    deleted boolean NOT NULL DEFAULT false,
    PRIMARY KEY (owner, zone, name),
    FOREIGN KEY (owner, zone) REFERENCES zones (owner, zone) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS records_by_change ON records (owner, zone, seq);

ALTER TABLE zones ENABLE ROW LEVEL SECURITY;
ALTER TABLE zones FORCE ROW LEVEL SECURITY;
ALTER TABLE records ENABLE ROW LEVEL SECURITY;
ALTER TABLE records FORCE ROW LEVEL SECURITY;

DROP POLICY IF EXISTS own_zones ON zones;
CREATE POLICY own_zones ON zones
    USING (owner = current_user) WITH CHECK (owner = current_user);
DROP POLICY IF EXISTS own_records ON records;
CREATE POLICY own_records ON records
    USING (owner = current_user) WITH CHECK (owner = current_user);

REVOKE ALL ON zones, records, vantrel_schema FROM PUBLIC;
GRANT SELECT, INSERT, UPDATE, DELETE ON zones, records TO vantrel_sync_users;
GRANT SELECT ON vantrel_schema TO vantrel_sync_users;
-- The account's name includes the server's system identifier.
GRANT EXECUTE ON FUNCTION pg_control_system() TO vantrel_sync_users;

DELETE FROM vantrel_schema;
INSERT INTO vantrel_schema (version) VALUES (1);
