-- The sync server's schema: one private database per login role. Applied by
-- `scripts/sync-server setup` as a superuser, inside the "vantrel_sync"
-- database; running it again changes nothing, and it brings an older schema
-- up to this version in place, keeping every row.
--
-- People (members of vantrel_sync_users) hold no privilege on any table:
-- they call the vantrel_sync_* functions below, one call per request, which
-- run as vantrel_sync_owner. So no one can lock, scan or fill a table others
-- need. Inside the functions current_user is that owner, so rows are told
-- apart by session_user, the role that logged in; row-level security checks
-- the same again, and applies because the owner is neither superuser nor
-- BYPASSRLS and the tables force it.

DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'vantrel_sync_users') THEN
        CREATE ROLE vantrel_sync_users NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'vantrel_sync_owner') THEN
        CREATE ROLE vantrel_sync_owner NOLOGIN NOSUPERUSER NOBYPASSRLS NOINHERIT;
    END IF;
END
$$;
ALTER ROLE vantrel_sync_owner NOLOGIN NOSUPERUSER NOBYPASSRLS NOCREATEROLE NOCREATEDB;

CREATE TABLE IF NOT EXISTS vantrel_schema (
    version integer NOT NULL
);

-- A zone's changes are numbered by its own counter: every write locks the
-- zone's row and stamps each row it writes with the next value, so changes
-- commit in counter order and a page never skips a late commit. A zone made
-- again gets a new incarnation, which ends every token of the old one.
CREATE TABLE IF NOT EXISTS zones (
    owner name NOT NULL DEFAULT session_user,
    zone text NOT NULL,
    incarnation uuid NOT NULL DEFAULT gen_random_uuid(),
    counter bigint NOT NULL DEFAULT 0,
    PRIMARY KEY (owner, zone)
);

-- A deleted record stays as a tombstone (no payload) so pages can list it.
CREATE TABLE IF NOT EXISTS records (
    owner name NOT NULL DEFAULT session_user,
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

-- An older server made these with current_user defaults and as the
-- superuser's tables.
ALTER TABLE zones ALTER COLUMN owner SET DEFAULT session_user;
ALTER TABLE records ALTER COLUMN owner SET DEFAULT session_user;
ALTER TABLE zones OWNER TO vantrel_sync_owner;
ALTER TABLE records OWNER TO vantrel_sync_owner;
ALTER TABLE vantrel_schema OWNER TO vantrel_sync_owner;

ALTER TABLE zones ENABLE ROW LEVEL SECURITY;
ALTER TABLE zones FORCE ROW LEVEL SECURITY;
ALTER TABLE records ENABLE ROW LEVEL SECURITY;
ALTER TABLE records FORCE ROW LEVEL SECURITY;

DROP POLICY IF EXISTS own_zones ON zones;
CREATE POLICY own_zones ON zones
    USING (owner = session_user) WITH CHECK (owner = session_user);
DROP POLICY IF EXISTS own_records ON records;
CREATE POLICY own_records ON records
    USING (owner = session_user) WITH CHECK (owner = session_user);

REVOKE ALL ON zones, records, vantrel_schema FROM PUBLIC, vantrel_sync_users;
-- The account's name includes the server's system identifier.
GRANT EXECUTE ON FUNCTION pg_control_system() TO vantrel_sync_owner;

-- The schema version and the account: server, database and role.
CREATE OR REPLACE FUNCTION vantrel_sync_session()
    RETURNS TABLE (version integer, account text)
    LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT (SELECT max(s.version) FROM public.vantrel_schema s),
        c.system_identifier::text || ':' || current_database() || ':' || session_user
    FROM pg_control_system() c
$$;

CREATE OR REPLACE FUNCTION vantrel_sync_zone_exists(p_zone text)
    RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT EXISTS (SELECT FROM public.zones z WHERE z.owner = session_user AND z.zone = p_zone)
$$;

CREATE OR REPLACE FUNCTION vantrel_sync_save_zone(p_zone text)
    RETURNS void
    LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp
AS $$
    INSERT INTO public.zones (owner, zone) VALUES (session_user, p_zone) ON CONFLICT DO NOTHING
$$;

-- The live records of the zone by name; no row when there is no such
-- zone, one row of nulls when it holds none of them.
CREATE OR REPLACE FUNCTION vantrel_sync_records(p_zone text, p_names text[])
    RETURNS TABLE (name text, type text, kind text, payload bytea, tag text)
    LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT r.name, r.type, r.kind, r.payload, r.tag FROM public.zones z
    LEFT JOIN public.records r ON r.owner = z.owner AND r.zone = z.zone
        AND r.name = ANY (p_names) AND NOT r.deleted
    WHERE z.owner = session_user AND z.zone = p_zone
$$;

-- Up to p_limit changes after p_since in counter order, each row with the
-- zone's incarnation and counter; one statement sees one snapshot, so the
-- counter covers every change committed before it. No row when there is no
-- such zone, one with a null name when nothing changed.
CREATE OR REPLACE FUNCTION vantrel_sync_changes(p_zone text, p_since bigint, p_limit bigint)
    RETURNS TABLE (incarnation text, counter bigint, name text, type text, kind text,
        payload bytea, tag text, seq bigint, deleted boolean)
    LANGUAGE sql STABLE SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp
AS $$
    SELECT z.incarnation::text, z.counter, r.name, r.type, r.kind, r.payload, r.tag, r.seq,
        r.deleted
    FROM public.zones z LEFT JOIN LATERAL (SELECT * FROM public.records r
        WHERE r.owner = z.owner AND r.zone = z.zone AND r.seq > p_since
        ORDER BY r.seq LIMIT p_limit) r ON true
    WHERE z.owner = session_user AND z.zone = p_zone
$$;

-- One all-or-nothing write: the saves (save-if-unchanged: an empty tag
-- needs the name free, a tombstone is; any other the live record to carry
-- it), then the deletions (an absent record is no failure). Locks the
-- zone's row first and takes one counter value per write, so the rows of
-- one call are numbered in the order given. Returns each saved name with
-- its new tag. When any save finds its record changed, the call fails
-- whole with error VS409 naming those saves in its detail (a JSON array),
-- and writes nothing. A missing zone is error VS001.
CREATE OR REPLACE FUNCTION vantrel_sync_modify(p_zone text, p_names text[], p_types text[],
    p_kinds text[], p_payloads bytea[], p_tags text[], p_deletions text[])
    RETURNS TABLE (saved_name text, saved_tag text)
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public, pg_temp
AS $$
DECLARE
    v_saves integer := coalesce(cardinality(p_names), 0);
    v_writes bigint := v_saves + coalesce(cardinality(p_deletions), 0);
    v_seq bigint;
    v_tag text;
    v_tags text[] := '{}';
    v_failed text[] := '{}';
BEGIN
    UPDATE public.zones z SET counter = z.counter + v_writes
        WHERE z.owner = session_user AND z.zone = p_zone RETURNING z.counter INTO v_seq;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'Zone not found.' USING ERRCODE = 'VS001';
    END IF;
    v_seq := v_seq - v_writes;
    FOR i IN 1 .. v_saves LOOP
        v_seq := v_seq + 1;
        v_tag := NULL;
        IF coalesce(p_tags[i], '') = '' THEN
            INSERT INTO public.records AS r (owner, zone, name, type, kind, payload, tag, seq)
            VALUES (session_user, p_zone, p_names[i], p_types[i], p_kinds[i], p_payloads[i],
                gen_random_uuid()::text, v_seq)
            ON CONFLICT (owner, zone, name) DO UPDATE SET type = excluded.type,
                kind = excluded.kind, payload = excluded.payload, tag = excluded.tag,
                seq = excluded.seq, deleted = false
                WHERE r.deleted
            RETURNING r.tag INTO v_tag;
        ELSE
            UPDATE public.records r SET type = p_types[i], kind = p_kinds[i],
                payload = p_payloads[i], tag = gen_random_uuid()::text, seq = v_seq,
                deleted = false
            WHERE r.owner = session_user AND r.zone = p_zone AND r.name = p_names[i]
                AND NOT r.deleted AND r.tag = p_tags[i]
            RETURNING r.tag INTO v_tag;
        END IF;
        IF v_tag IS NULL THEN
            v_failed := v_failed || p_names[i];
        END IF;
        v_tags := v_tags || v_tag;
    END LOOP;
    IF cardinality(v_failed) > 0 THEN
        -- The error undoes every write above, without the cost of a
        -- subtransaction per call.
        RAISE EXCEPTION 'Record changed since it was read.'
            USING ERRCODE = 'VS409', DETAIL = array_to_json(v_failed)::text;
    END IF;
    FOR i IN 1 .. coalesce(cardinality(p_deletions), 0) LOOP
        v_seq := v_seq + 1;
        UPDATE public.records r SET deleted = true, kind = NULL, payload = NULL,
            tag = gen_random_uuid()::text, seq = v_seq
        WHERE r.owner = session_user AND r.zone = p_zone AND r.name = p_deletions[i]
            AND NOT r.deleted;
    END LOOP;
    RETURN QUERY SELECT n, t FROM unnest(p_names, v_tags) AS u(n, t);
END
$$;

DO $$
DECLARE
    f regprocedure;
BEGIN
    FOR f IN SELECT p.oid::regprocedure FROM pg_proc p
        WHERE p.proname LIKE 'vantrel\_sync\_%' AND p.pronamespace = 'public'::regnamespace
    LOOP
        EXECUTE format('ALTER FUNCTION %s OWNER TO vantrel_sync_owner', f);
        EXECUTE format('REVOKE ALL ON FUNCTION %s FROM PUBLIC', f);
        EXECUTE format('GRANT EXECUTE ON FUNCTION %s TO vantrel_sync_users', f);
    END LOOP;
END
$$;

DELETE FROM vantrel_schema;
INSERT INTO vantrel_schema (version) VALUES (2);
