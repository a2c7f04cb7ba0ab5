// Colour dodge of the picture and the mask per channel (alpha too), applied by u_blendAlpha.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform sampler2D s_texMsk1;
uniform float u_blendAlpha;

float colourDodge(float a, float b)
{
    return a >= 1.0 ? a : min(1.0, b / (1.0 - a));
}

void main()
{
    vec4 c = texture2D(s_texture, v_texCoord);
    vec4 m = texture2D(s_texMsk1, v_texCoord);
    vec4 d = vec4(colourDodge(c.r, m.r), colourDodge(c.g, m.g),
                  colourDodge(c.b, m.b), colourDodge(c.a, m.a));
    gl_FragColor = mix(c, d, u_blendAlpha);
}
