-- The journal's tables, their version, and what the pupils' role may do with them.

-- name: schema.version
SELECT MAX(version) FROM schema_version

-- name: schema.create
-- Version 1.
CREATE TABLE schema_version (version INTEGER NOT NULL);
CREATE TABLE classes (id {id}, name TEXT NOT NULL UNIQUE, hidden INTEGER NOT NULL DEFAULT 0);
CREATE TABLE pupils (
    id {id},
    class_id BIGINT NOT NULL REFERENCES classes(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    hidden INTEGER NOT NULL DEFAULT 0,
    UNIQUE (class_id, name));
CREATE TABLE sittings (
    id TEXT PRIMARY KEY,
    mode TEXT NOT NULL,
    pupil TEXT NOT NULL,
    class_name TEXT NOT NULL,
    host TEXT NOT NULL,
    account TEXT NOT NULL,
    started TEXT NOT NULL,
    finished TEXT NOT NULL,
    time_allowed TEXT NOT NULL,
    sections TEXT NOT NULL,
    question_count INTEGER NOT NULL,
    right_count INTEGER NOT NULL,
    percent INTEGER NOT NULL,
    mark INTEGER NOT NULL,
    rungs INTEGER NOT NULL,
    timed_out INTEGER NOT NULL,
    lost_control INTEGER NOT NULL);
CREATE TABLE sitting_sections (
    sitting_id TEXT NOT NULL REFERENCES sittings(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    section_id TEXT NOT NULL,
    subject TEXT NOT NULL,
    section TEXT NOT NULL,
    PRIMARY KEY (sitting_id, position)) {clustered};
CREATE TABLE answers (
    sitting_id TEXT NOT NULL REFERENCES sittings(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    question TEXT NOT NULL,
    answer1 TEXT NOT NULL,
    answer2 TEXT NOT NULL,
    answer3 TEXT NOT NULL,
    answer4 TEXT NOT NULL,
    chosen INTEGER NOT NULL,
    right_answer INTEGER NOT NULL,
    correct INTEGER NOT NULL,
    seconds DOUBLE PRECISION NOT NULL,
    PRIMARY KEY (sitting_id, position)) {clustered};
CREATE TABLE integrity_notes (
    sitting_id TEXT NOT NULL REFERENCES sittings(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    at TEXT NOT NULL,
    seconds DOUBLE PRECISION NOT NULL,
    note TEXT NOT NULL,
    PRIMARY KEY (sitting_id, position)) {clustered};
-- A class's year, a pupil's sittings (each ordered by time), and a date range.
CREATE INDEX sittings_class_pupil_started ON sittings (class_name, pupil, started);
CREATE INDEX sittings_class_started ON sittings (class_name, started);
CREATE INDEX sittings_started ON sittings (started);
CREATE INDEX sitting_sections_section ON sitting_sections (section_id);

-- name: schema.upgrade_2
-- Version 2, on a new journal as on one of version 1: whether a sitting came late from an
-- outbox, whether its pupil was on no list of a class that has one, and the sittings kept
-- beside the others. A sitting's digest tells a copy sent twice (kept only to be recognised)
-- from another sitting under the same id: a row of kind 'repeat' whose digest differs from its
-- sitting's is a conflict.
ALTER TABLE sittings ADD COLUMN late INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sittings ADD COLUMN unlisted INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sittings ADD COLUMN digest TEXT NOT NULL DEFAULT '';
CREATE TABLE set_aside (
    id TEXT NOT NULL,
    digest TEXT NOT NULL,
    kind TEXT NOT NULL,
    reason TEXT NOT NULL,
    received TEXT NOT NULL,
    content TEXT NOT NULL,
    PRIMARY KEY (id, digest));

-- name: schema.upgrade_3
-- Version 3: a sitting is noted when it begins, so that one never finished (the program
-- killed, the game left) still shows. Its start is a row of its own, since the pupils' role
-- only adds rows; the answers given so far come later from the outbox as a sitting marked
-- interrupted.
ALTER TABLE sittings ADD COLUMN interrupted INTEGER NOT NULL DEFAULT 0;
CREATE TABLE sitting_starts (
    id TEXT PRIMARY KEY,
    mode TEXT NOT NULL,
    pupil TEXT NOT NULL,
    class_name TEXT NOT NULL,
    host TEXT NOT NULL,
    account TEXT NOT NULL,
    started TEXT NOT NULL,
    time_allowed TEXT NOT NULL,
    sections TEXT NOT NULL,
    question_count INTEGER NOT NULL);
CREATE INDEX sitting_starts_started ON sitting_starts (started);

-- name: schema.section_ids
-- Before version 3 a section's id was kept as the hex of its bytes; the upgrade rewrites each
-- as the text it is.
SELECT DISTINCT section_id FROM sitting_sections

-- name: schema.section_id_rewrite
UPDATE sitting_sections SET section_id = $1 WHERE section_id = $2

-- name: schema.upgrade_4
-- Version 4: where a sitting was scored, whether its pupil gave a code, and the address the
-- server saw. Every sitting before this one was scored on the pupil's computer.
ALTER TABLE sittings ADD COLUMN scored_on_server INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sittings ADD COLUMN with_code INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sittings ADD COLUMN client_address TEXT NOT NULL DEFAULT '';

-- name: schema.server_4 [sqlite]

-- name: schema.server_4 [postgresql]
-- Version 4 on the server: the published bank, the pupils' codes and the sittings the server
-- runs. Only the teacher's role touches these tables; the pupils' role calls the functions of
-- serversitting.sql.
CREATE EXTENSION IF NOT EXISTS pgcrypto;
CREATE TABLE bank_versions (
    id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    published TIMESTAMPTZ NOT NULL DEFAULT now(),
    mode TEXT NOT NULL CHECK (mode IN ('control', 'game')),
    question_count INTEGER NOT NULL CHECK (question_count BETWEEN 1 AND 100),
    time_text TEXT NOT NULL,
    time_seconds INTEGER NOT NULL CHECK (time_seconds >= 0),
    review BOOLEAN NOT NULL,
    marks INTEGER[] NOT NULL CHECK (cardinality(marks) = 101),
    grades INTEGER[] NOT NULL CHECK (cardinality(grades) = 16));
CREATE TABLE bank_sections (
    version BIGINT NOT NULL REFERENCES bank_versions(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    id TEXT NOT NULL,
    parent TEXT,
    name TEXT NOT NULL,
    ticked BOOLEAN NOT NULL,
    marks TEXT NOT NULL,
    PRIMARY KEY (version, id));
CREATE TABLE bank_questions (
    version BIGINT NOT NULL REFERENCES bank_versions(id) ON DELETE CASCADE,
    section_id TEXT NOT NULL,
    position INTEGER NOT NULL,
    question TEXT NOT NULL,
    right_answer TEXT NOT NULL,
    wrong1 TEXT NOT NULL,
    wrong2 TEXT NOT NULL,
    wrong3 TEXT NOT NULL,
    PRIMARY KEY (version, section_id, position));
CREATE TABLE pupil_codes (
    pupil_id BIGINT PRIMARY KEY REFERENCES pupils(id) ON DELETE CASCADE,
    hash TEXT NOT NULL,
    failures INTEGER NOT NULL DEFAULT 0,
    locked_until TIMESTAMPTZ);
CREATE TABLE sign_ins (
    token_hash BYTEA PRIMARY KEY,
    pupil_id BIGINT NOT NULL REFERENCES pupils(id) ON DELETE CASCADE,
    with_code BOOLEAN NOT NULL,
    host TEXT NOT NULL,
    account TEXT NOT NULL,
    client_address TEXT NOT NULL,
    expires TIMESTAMPTZ NOT NULL);
CREATE TABLE server_sittings (
    id UUID PRIMARY KEY,
    version BIGINT NOT NULL REFERENCES bank_versions(id),
    pupil_id BIGINT NOT NULL REFERENCES pupils(id) ON DELETE CASCADE,
    secret_hash BYTEA NOT NULL,
    mode TEXT NOT NULL,
    with_code BOOLEAN NOT NULL,
    host TEXT NOT NULL,
    account TEXT NOT NULL,
    client_address TEXT NOT NULL,
    started TIMESTAMPTZ NOT NULL,
    deadline TIMESTAMPTZ,
    section_ids TEXT[] NOT NULL,
    finished TIMESTAMPTZ,
    timed_out BOOLEAN NOT NULL DEFAULT false);
CREATE INDEX server_sittings_running ON server_sittings (pupil_id) WHERE finished IS NULL;
CREATE TABLE server_questions (
    sitting_id UUID NOT NULL REFERENCES server_sittings(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    question TEXT NOT NULL,
    answers TEXT[] NOT NULL,
    right_index INTEGER NOT NULL,
    shown TIMESTAMPTZ,
    chosen INTEGER,
    answered TIMESTAMPTZ,
    PRIMARY KEY (sitting_id, position));
CREATE TABLE server_notes (
    sitting_id UUID NOT NULL REFERENCES server_sittings(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    at TIMESTAMPTZ NOT NULL,
    seconds DOUBLE PRECISION NOT NULL,
    note TEXT NOT NULL,
    PRIMARY KEY (sitting_id, position));

-- name: schema.upgrade_5 [sqlite]

-- name: schema.upgrade_5 [postgresql]
-- Version 5 on the server: the live classroom. When the pupil's program last called, and what
-- the teacher did to a running sitting (ended it, added minutes).
ALTER TABLE server_sittings ADD COLUMN last_call TIMESTAMPTZ;
ALTER TABLE server_sittings ADD COLUMN ended_by_teacher TIMESTAMPTZ;
ALTER TABLE server_sittings ADD COLUMN added_minutes INTEGER NOT NULL DEFAULT 0;

-- name: schema.upgrade_6 [sqlite]

-- name: schema.upgrade_6 [postgresql]
-- Version 6 on the server: the time of the call before the last one, set in the same statement
-- as the last, so that a step finds out whether its program was silent without a second write.
ALTER TABLE server_sittings ADD COLUMN previous_call TIMESTAMPTZ;

-- name: schema.set_version
INSERT INTO schema_version (version) VALUES ($1)

-- name: schema.pupil_rights
-- Every right the pupils' role has on the journal's tables: it reads the class lists and
-- writes sittings (and the ones set aside), nothing more. The teacher's role grants these when it makes the tables,
-- and its check refuses a pupils' role with any other.
SELECT * FROM (VALUES ('schema_version', 'SELECT'), ('classes', 'SELECT'), ('pupils', 'SELECT'),
                      ('sittings', 'INSERT'), ('sitting_sections', 'INSERT'),
                      ('answers', 'INSERT'), ('integrity_notes', 'INSERT'),
                      ('set_aside', 'INSERT'), ('sitting_starts', 'INSERT')) AS r (name, privilege)
ORDER BY 1, 2

-- name: schema.grant
-- {privilege} is one of schema.pupil_rights', {table} and {role} quoted names.
GRANT {privilege} ON {table} TO {role}
