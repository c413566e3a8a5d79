-- The live classroom: what the teacher's window shows of the sittings the server runs while
-- they run, and what the teacher may do to them. Every step that changes a sitting sends
-- NOTIFY kv_live with the sitting's id; any role may LISTEN and NOTIFY on any channel, so a
-- notification carries nothing else and only ever means "read again" through these functions.
-- The teacher's functions are the teacher's role's own (no EXECUTE for anyone else); the
-- pupils' role calls only kv_status, with its sitting's secret.

-- name: live.functions [sqlite]

-- name: live.functions [postgresql]
-- A program that has not called for this long is shown as out of touch.
CREATE OR REPLACE FUNCTION kv_silence() RETURNS INTERVAL
LANGUAGE sql IMMUTABLE AS $$ SELECT INTERVAL '15 seconds' $$;

-- Finished sittings stay on the teacher's page for a lesson's length.
CREATE OR REPLACE FUNCTION kv_just_finished() RETURNS INTERVAL
LANGUAGE sql IMMUTABLE AS $$ SELECT INTERVAL '45 minutes' $$;

-- Made by version 5; kv_sitting keeps the time of each call itself now.
DROP FUNCTION IF EXISTS kv_called(server_sittings);

-- What the pupil's program re-reads after a notification: the time left by the server's
-- clock, and whether the sitting is over (ended by the teacher or by the clock).
CREATE OR REPLACE FUNCTION kv_status(in_id TEXT, in_secret TEXT)
RETURNS TABLE (seconds_left INTEGER, finished BOOLEAN, timed_out BOOLEAN)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
    s server_sittings;
BEGIN
    -- Only the time of the call is written (unless the clock closes the sitting, kv_close).
    PERFORM set_config('synchronous_commit', 'off', true);
    s := kv_sitting(in_id, in_secret);
    RETURN QUERY SELECT
        CASE WHEN s.deadline IS NULL OR s.finished IS NOT NULL THEN NULL
             ELSE greatest(0, ceil(extract(epoch FROM s.deadline - now())))::int END,
        s.finished IS NOT NULL, s.timed_out;
END
$$;

-- Closes the running sittings whose time is up, so that the page shows what the pupil's
-- program will be told.
CREATE OR REPLACE FUNCTION kv_live_close_expired() RETURNS void
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
    expired UUID;
BEGIN
    FOR expired IN SELECT id FROM server_sittings
                    WHERE finished IS NULL AND deadline IS NOT NULL
                      AND now() > deadline + kv_grace()
                    FOR UPDATE SKIP LOCKED LOOP
        PERFORM kv_close_and_tell(expired);
    END LOOP;
END
$$;

-- The sittings of a class (every class when NULL) that run or have just finished; only those
-- of in_ids unless it is NULL (what the notifications named). state is one of running,
-- silent, finished, timed_out; question is the number last shown.
CREATE OR REPLACE FUNCTION kv_live_sittings(in_class TEXT, in_ids UUID[])
RETURNS TABLE (sitting_id TEXT, pupil TEXT, class_name TEXT, host TEXT, mode TEXT,
               sections TEXT, question INTEGER, total INTEGER, seconds_left INTEGER,
               last_note TEXT, state TEXT, silent_seconds INTEGER, added_minutes INTEGER,
               ended_by_teacher BOOLEAN, started TEXT)
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
BEGIN
    PERFORM kv_live_close_expired();
    RETURN QUERY
    SELECT s.id::text, p.name, c.name, s.host, s.mode,
           (SELECT coalesce(string_agg(b.name, '; ' ORDER BY o.n), '')
              FROM unnest(s.section_ids) WITH ORDINALITY AS o (id, n)
              JOIN bank_sections b ON b.version = s.version AND b.id = o.id),
           coalesce((SELECT max(x.position) FROM server_questions x
                      WHERE x.sitting_id = s.id AND x.shown IS NOT NULL), 0),
           (SELECT count(*)::int FROM server_questions x WHERE x.sitting_id = s.id),
           CASE WHEN s.deadline IS NULL OR s.finished IS NOT NULL THEN NULL
                ELSE greatest(0, ceil(extract(epoch FROM s.deadline - now())))::int END,
           (SELECT n.note FROM server_notes n WHERE n.sitting_id = s.id
             ORDER BY n.position DESC LIMIT 1),
           CASE WHEN s.finished IS NOT NULL AND s.timed_out THEN 'timed_out'
                WHEN s.finished IS NOT NULL THEN 'finished'
                WHEN now() - coalesce(s.last_call, s.started) >= kv_silence() THEN 'silent'
                ELSE 'running' END,
           floor(extract(epoch FROM now() - coalesce(s.last_call, s.started)))::int,
           s.added_minutes, s.ended_by_teacher IS NOT NULL, kv_utc(s.started)
      FROM server_sittings s
      JOIN pupils p ON p.id = s.pupil_id
      JOIN classes c ON c.id = p.class_id
     WHERE (in_class IS NULL OR c.name = in_class)
       AND (in_ids IS NULL OR s.id = ANY (in_ids))
       AND (s.finished IS NULL OR s.finished > now() - kv_just_finished())
     ORDER BY c.name, p.name, s.started;
END
$$;

-- The control work's answers so far, for the sittings kv_live_sittings shows: each drawn
-- question (its text: every pupil draws their own, in an order of their own) at its number in
-- the sitting, and right, wrong, or NULL (not yet).
CREATE OR REPLACE FUNCTION kv_live_grid(in_class TEXT, in_ids UUID[])
RETURNS TABLE (sitting_id TEXT, number INTEGER, question TEXT, result TEXT)
LANGUAGE sql STABLE SET search_path = public, pg_temp AS $$
    SELECT s.id::text, x.position, x.question,
           CASE WHEN x.chosen IS NULL THEN NULL
                WHEN x.answers[x.chosen + 1] = x.answers[x.right_index + 1] THEN 'right'
                ELSE 'wrong' END
      FROM server_sittings s
      JOIN pupils p ON p.id = s.pupil_id
      JOIN classes c ON c.id = p.class_id
      JOIN server_questions x ON x.sitting_id = s.id
     WHERE s.mode = 'control' AND (in_class IS NULL OR c.name = in_class)
       AND (in_ids IS NULL OR s.id = ANY (in_ids))
       AND (s.finished IS NULL OR s.finished > now() - kv_just_finished())
$$;

-- Ends running sittings at this moment as a time-out, recorded in each; how many it ended.
CREATE OR REPLACE FUNCTION kv_live_end_sittings(in_ids UUID[]) RETURNS INTEGER
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
    one UUID;
    ended INTEGER := 0;
BEGIN
    FOR one IN SELECT id FROM server_sittings
                WHERE id = ANY (in_ids) AND finished IS NULL ORDER BY id FOR UPDATE LOOP
        UPDATE server_sittings SET deadline = now(), ended_by_teacher = now() WHERE id = one;
        PERFORM kv_close_and_tell(one);
        ended := ended + 1;
    END LOOP;
    RETURN ended;
END
$$;

-- The given sittings (their ids as text; one that is not an id is none).
CREATE OR REPLACE FUNCTION kv_live_end(in_ids TEXT[]) RETURNS INTEGER
LANGUAGE sql SET search_path = public, pg_temp AS $$
    SELECT kv_live_end_sittings(ARRAY(SELECT s.id FROM server_sittings s
                                       WHERE s.id::text = ANY (in_ids)))
$$;

-- Every running sitting of a class (every class when NULL).
CREATE OR REPLACE FUNCTION kv_live_end_all(in_class TEXT) RETURNS INTEGER
LANGUAGE sql SET search_path = public, pg_temp AS $$
    SELECT kv_live_end_sittings(ARRAY(
        SELECT s.id FROM server_sittings s
          JOIN pupils p ON p.id = s.pupil_id JOIN classes c ON c.id = p.class_id
         WHERE s.finished IS NULL AND (in_class IS NULL OR c.name = in_class)))
$$;

-- Moves the time limit of running timed sittings by whole minutes, recorded in each; how many
-- it moved. A sitting whose time is already up stays over.
CREATE OR REPLACE FUNCTION kv_live_add(in_ids TEXT[], in_minutes INTEGER) RETURNS INTEGER
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
DECLARE
    one UUID;
    moved INTEGER := 0;
BEGIN
    IF in_minutes IS NULL OR in_minutes NOT BETWEEN 1 AND 600 THEN
        PERFORM kv_refuse('Добавить можно от 1 до 600 минут.');
    END IF;
    PERFORM kv_live_close_expired();
    FOR one IN SELECT id FROM server_sittings
                WHERE id::text = ANY (in_ids) AND finished IS NULL AND deadline IS NOT NULL
                ORDER BY id FOR UPDATE LOOP
        UPDATE server_sittings
           SET deadline = deadline + make_interval(mins => in_minutes),
               added_minutes = added_minutes + in_minutes
         WHERE id = one;
        PERFORM pg_notify('kv_live', one::text);
        moved := moved + 1;
    END LOOP;
    RETURN moved;
END
$$;

REVOKE ALL ON FUNCTION kv_silence(), kv_just_finished(),
    kv_status(TEXT, TEXT), kv_live_close_expired(), kv_live_sittings(TEXT, UUID[]),
    kv_live_grid(TEXT, UUID[]),
    kv_live_end_sittings(UUID[]), kv_live_end(TEXT[]), kv_live_end_all(TEXT),
    kv_live_add(TEXT[], INTEGER) FROM PUBLIC;

-- The pupil's re-reading.

-- name: call.status [postgresql]
SELECT seconds_left, finished, timed_out FROM kv_status($1, $2)

-- The teacher's page.

-- name: live.listen [postgresql]
LISTEN kv_live

-- name: live.sittings [postgresql]
SELECT sitting_id, pupil, class_name, host, mode, sections, question, total, seconds_left,
       last_note, state, silent_seconds, added_minutes, ended_by_teacher, started
FROM kv_live_sittings($1, $2::uuid[])

-- name: live.grid [postgresql]
SELECT sitting_id, number, question, result FROM kv_live_grid($1, $2::uuid[])

-- name: live.end [postgresql]
SELECT kv_live_end($1)

-- name: live.end_all [postgresql]
SELECT kv_live_end_all($1)

-- name: live.add [postgresql]
SELECT kv_live_add($1, $2)
