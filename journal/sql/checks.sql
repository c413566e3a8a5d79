-- The teacher's check of the server (PostgreSQL only): what a pupils' role must not be able
-- to do.

-- name: check.role
-- A superuser, or a member of other roles, has their rights too.
SELECT r.rolsuper,
       (SELECT string_agg(b.rolname, ', ' ORDER BY b.rolname)
        FROM pg_auth_members m JOIN pg_roles b ON b.oid = m.roleid WHERE m.member = r.oid)
FROM pg_roles r WHERE r.rolname = $1

-- name: check.create
-- Objects a pupils' role could make: tables in the journal's schema (its own would be owned
-- by it), or schemas of its own in the database.
SELECT has_schema_privilege($1, current_schema(), 'CREATE'),
       has_database_privilege($1, current_database(), 'CREATE'),
       current_schema()

-- name: check.table_rights
-- Every right the role has on a table, view or sequence of the journal's schema, whether
-- granted to it, to PUBLIC or to a role it belongs to; and whether it owns the object.
SELECT c.relname, p.privilege, pg_get_userbyid(c.relowner) = $1
FROM pg_class c
JOIN pg_namespace n ON n.oid = c.relnamespace
CROSS JOIN (VALUES ('SELECT'), ('INSERT'), ('UPDATE'), ('DELETE'), ('TRUNCATE'),
                   ('REFERENCES'), ('TRIGGER')) AS p (privilege)
WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'p', 'v', 'm', 'f')
  AND has_table_privilege($1, c.oid, p.privilege)
ORDER BY 1, 2

-- name: check.advice
-- What the administrator's set-up bounds for the pupils' role: its connection limit (-1 none),
-- whether a statement_timeout is set for it, and whether it may still call the server-side
-- large-object file functions.
SELECT r.rolconnlimit,
       EXISTS (SELECT 1 FROM pg_db_role_setting s, unnest(s.setconfig) AS c (setting)
               WHERE s.setrole = r.oid AND c.setting LIKE 'statement_timeout=%'
                 AND c.setting <> 'statement_timeout=0'),
       has_function_privilege($1, 'lo_import(text)', 'EXECUTE')
FROM pg_roles r WHERE r.rolname = $1
