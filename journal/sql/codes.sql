-- The pupils' sign-in codes: kv_new_codes (serversitting.sql) makes them; a pupil's own code is
-- made anew by forgetting it first, in the same transaction.

-- name: codes.forget [postgresql]
DELETE FROM pupil_codes
 WHERE pupil_id = (SELECT q.id FROM pupils q JOIN classes c ON c.id = q.class_id
                    WHERE c.name = $1 AND q.name = $2)
