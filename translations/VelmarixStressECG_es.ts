<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>MainWindow</name>
    <message>
        <source>ECG</source>
        <translation>ECG</translation>
    </message>
    <message>
        <source>VETERINARIA</source>
        <translation>VETERINARIA</translation>
    </message>
    <message>
        <source>New Stress Test</source>
        <translation>Nueva prueba de esfuerzo</translation>
    </message>
    <message>
        <source>Last name (s)</source>
        <translation>Apellido(s)</translation>
    </message>
    <message>
        <source>First name(s)</source>
        <translation>Nombre(s)</translation>
    </message>
    <message>
        <source>Person ID</source>
        <translation>Documento</translation>
    </message>
    <message>
        <source>Patient ID</source>
        <translation>ID paciente</translation>
    </message>
    <message>
        <source>Age</source>
        <translation>Edad</translation>
    </message>
    <message>
        <source>Male</source>
        <translation>Masculino</translation>
    </message>
    <message>
        <source>M</source>
        <translation>M</translation>
    </message>
    <message>
        <source>Female</source>
        <translation>Femenino</translation>
    </message>
    <message>
        <source>F</source>
        <translation>F</translation>
    </message>
    <message>
        <source>Protocol</source>
        <translation>Protocolo</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Iniciar</translation>
    </message>
    <message>
        <source>More...</source>
        <translation>Más...</translation>
    </message>
    <message>
        <source>Worklist...</source>
        <translation>Lista de trabajo...</translation>
    </message>
    <message>
        <source>New ECG</source>
        <translation>Nuevo ECG</translation>
    </message>
    <message>
        <source>Open study</source>
        <translation>Abrir estudio</translation>
    </message>
    <message>
        <source>Id</source>
        <translation>Id</translation>
    </message>
    <message>
        <source>Patient</source>
        <translation>Paciente</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Fecha</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Abrir</translation>
    </message>
    <message>
        <source>v %1</source>
        <translation>v %1</translation>
    </message>
    <message>
        <source>Please wait...</source>
        <translation>Por favor espere...</translation>
    </message>
    <message>
        <source>Configuration</source>
        <translation>Configuración</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Salir</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Advertencia</translation>
    </message>
    <message>
        <source>The protocol library could not be read and was moved to
%1
The built-in protocols are in use; protocols made by users are in the moved file.</source>
        <translation>La biblioteca de protocolos no se pudo leer y se movió a
%1
Se usan los protocolos incorporados; los protocolos creados por los usuarios están en el archivo movido.</translation>
    </message>
    <message>
        <source>it cannot be created.</source>
        <translation>no se puede crear.</translation>
    </message>
    <message>
        <source>there is no permission to write in it.</source>
        <translation>no hay permiso para escribir en ella.</translation>
    </message>
    <message>
        <source>the file %1 cannot be read or written.</source>
        <translation>el archivo %1 no se puede leer o escribir.</translation>
    </message>
    <message>
        <source>Cannot open the data folder %1: %2</source>
        <translation>No se puede abrir la carpeta de datos %1: %2</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Information</source>
        <translation>Información</translation>
    </message>
    <message>
        <source>%1 is already running</source>
        <translation>%1 ya se está ejecutando</translation>
    </message>
</context>
</TS>
