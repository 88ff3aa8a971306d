// The creation dialog: a name, and optionally a company, an address and a number.
import { useRef, useState } from "react";
import type { Contact } from "@norvel/types";
import { Field, Input, useToast } from "@norvel/ui";
import { messageOf, useContactMutations } from "../../app/queries";
import { FormDialog, submitOnEnter } from "../form-dialog";
import { T } from "./texts";

export interface NouveauContactProps {
  open: boolean;
  onClose: () => void;
  /** Told the contact just written. */
  onCreated?: (contact: Contact) => void;
}

export function NouveauContact(props: NouveauContactProps) {
  if (!props.open) return null;
  // Mounted at each opening: every field and the error start empty.
  return <OpenForm {...props} />;
}

function OpenForm({ onClose, onCreated }: NouveauContactProps) {
  const [firstName, setFirstName] = useState("");
  const [lastName, setLastName] = useState("");
  const [company, setCompany] = useState("");
  const [email, setEmail] = useState("");
  const [phone, setPhone] = useState("");
  const [error, setError] = useState<string | null>(null);
  const firstRef = useRef<HTMLInputElement>(null);
  const { create } = useContactMutations();
  const toast = useToast();

  const submit = () => {
    if (create.isPending) return;
    if (firstName.trim() === "" && lastName.trim() === "") return setError(T.noName);
    setError(null);
    create.mutate(
      {
        firstName: firstName.trim(),
        lastName: lastName.trim(),
        ...(company.trim() !== "" ? { company: company.trim() } : {}),
        ...(email.trim() !== "" ? { emails: [{ label: T.workLabel, address: email.trim() }] } : {}),
        ...(phone.trim() !== "" ? { phones: [{ label: T.mobileLabel, number: phone.trim() }] } : {}),
      },
      {
        onSuccess: (contact) => {
          toast.success(T.created, contact.displayName);
          onCreated?.(contact);
          onClose();
        },
        onError: (failure) => setError(messageOf(failure)),
      },
    );
  };

  const enter = submitOnEnter(submit);

  return (
    <FormDialog
      title={T.dialogTitle}
      values={[firstName, lastName, company, email, phone]}
      onClose={onClose}
      onSubmit={submit}
      submitLabel={T.add}
      pending={create.isPending}
      error={error}
      initialFocusRef={firstRef}
    >
      <div className="grid grid-cols-2 gap-3">
        <Field label={T.firstName}>
          {(control) => <Input {...control} ref={firstRef} value={firstName} onChange={(e) => setFirstName(e.target.value)} />}
        </Field>
        <Field label={T.lastName}>{(control) => <Input {...control} value={lastName} onChange={(e) => setLastName(e.target.value)} />}</Field>
      </div>
      <Field label={T.company} description={T.optional}>
        {(control) => <Input {...control} value={company} placeholder={T.companyPlaceholder} onChange={(e) => setCompany(e.target.value)} />}
      </Field>
      <Field label={T.email} description={T.optional}>
        {(control) => (
          <Input {...control} type="email" autoComplete="off" value={email} onChange={(e) => setEmail(e.target.value)} onKeyDown={enter} />
        )}
      </Field>
      <Field label={T.phone} description={T.optional}>
        {(control) => <Input {...control} type="tel" value={phone} onChange={(e) => setPhone(e.target.value)} onKeyDown={enter} />}
      </Field>
    </FormDialog>
  );
}
